#include "output/word_placement.h"

#include "base/error.h"

namespace qc {
namespace {

// A panel's shape counts a word in when its centre is covered by more than this.
constexpr float kShapeCoverageToKeep = 0.5f;

struct CropMapping {
  float x0, y0, x1, y1;  // crop edges, source pixels
  float sx, sy;          // source to output pixels, before any turn
};

CropMapping crop_mapping(const PanelPlacement& p) {
  const PixelRect& c = p.crop;
  CropMapping m{};
  // A turned crop is scaled to dest_h x dest_w before it is turned.
  const uint32_t across = p.rotated ? p.dest_h : p.dest_w;
  const uint32_t down = p.rotated ? p.dest_w : p.dest_h;
  m.sx = static_cast<float>(across) / static_cast<float>(c.w);
  m.sy = static_cast<float>(down) / static_cast<float>(c.h);
  m.x0 = static_cast<float>(c.x);
  m.y0 = static_cast<float>(c.y);
  m.x1 = static_cast<float>(c.x + c.w);
  m.y1 = static_cast<float>(c.y + c.h);
  return m;
}

PlacedWord map_word(const OcrWord& word, const PanelPlacement& p, const CropMapping& m) {
  PlacedWord out;
  out.text = word.text;
  if (p.rotated) {
    out.x = (static_cast<float>(p.dest_x) + static_cast<float>(p.dest_w)) -
            ((word.h + word.y) - m.y0) * m.sy;
    out.y = (word.x - m.x0) * m.sx + static_cast<float>(p.dest_y);
  } else {
    out.x = static_cast<float>(p.dest_x) + (word.x - m.x0) * m.sx;
    out.y = ((word.h + word.y) - m.y0) * m.sy + static_cast<float>(p.dest_y);
  }
  out.w = word.w * m.sx;
  out.h = word.h * m.sy;
  out.rotated = p.rotated;
  return out;
}

}  // namespace

std::vector<PlacedWord> place_words(const OutputPage& page,
                                    std::span<const std::vector<OcrWord>> words,
                                    std::span<const PanelMasks> masks) {
  std::vector<PlacedWord> placed;
  for (const PanelPlacement& p : page) {
    if (p.page >= words.size() || p.page >= masks.size() || p.panel >= masks[p.page].size()) {
      // The layout only places panels that exist; anything else is a bug worth stopping for.
      internal_error("a placed panel has no words or mask list");
    }
    const CropMapping m = crop_mapping(p);
    const std::optional<ShapeMask>& shape = masks[p.page][p.panel];
    for (const OcrWord& word : words[p.page]) {
      const float cx = word.w * 0.5f + word.x;
      const float cy = word.h * 0.5f + word.y;
      if (!(m.x0 <= cx && cx < m.x1 && m.y0 <= cy && cy < m.y1)) continue;
      if (shape && !(sample_shape_mask(*shape, cx, cy) > kShapeCoverageToKeep)) continue;
      placed.push_back(map_word(word, p, m));
    }
  }
  return placed;
}

std::vector<std::vector<PlacedWord>> collect_placed_words(
    std::span<const OutputPage> pages, std::span<const std::vector<OcrWord>> words,
    std::span<const PanelMasks> masks) {
  std::vector<std::vector<PlacedWord>> lists;
  lists.reserve(pages.size());
  for (const OutputPage& page : pages) lists.push_back(place_words(page, words, masks));
  return lists;
}

}  // namespace qc
