#include "detect/page_prep.h"

#include <algorithm>

#include "base/float_cast.h"
#include "detect/page_masks.h"
#include "image/resize.h"

namespace qc {
namespace {

// Non-ink areas thinner than this share of the shorter side (their pixel count over their longer
// box side) and at least kLongShare long are gutters even when they do not reach the page edge.
constexpr float kThinShare = 0.012f;
constexpr float kLongShare = 0.15f;

uint32_t scaled_side(float s, uint32_t side) {
  return std::max<uint32_t>(1, round_cast<uint32_t>(s * static_cast<float>(side)));
}

bool touches_edge(const PixelRect& b, uint32_t w, uint32_t h) {
  return b.x == 0 || b.y == 0 || b.x + b.w == w || b.y + b.h == h;
}

bool thin_and_long(const PixelRect& b, uint64_t count, uint32_t w, uint32_t h) {
  const auto m = static_cast<float>(std::min(w, h));
  const auto e = static_cast<float>(std::max(b.w, b.h));
  return static_cast<float>(count) / e <= kThinShare * m && kLongShare * m <= e;
}

}  // namespace

WorkSize work_copy_size(uint32_t page_w, uint32_t page_h) {
  WorkSize size{page_w, page_h, 1.0f, 1.0f};
  const uint32_t longer = std::max(page_w, page_h);
  if (longer > kMaxWorkSide) {
    const float s = static_cast<float>(kMaxWorkSide) / static_cast<float>(longer);
    size.width = scaled_side(s, page_w);
    size.height = scaled_side(s, page_h);
  }
  size.sx = static_cast<float>(page_w) / static_cast<float>(size.width);
  size.sy = static_cast<float>(page_h) / static_cast<float>(size.height);
  return size;
}

const Image& grey_at_size(const Image& page, uint32_t width, uint32_t height, Image& storage) {
  const Image* grey = &page;
  if (page.layout != PixelLayout::Grey) {
    storage = to_grey(page);
    grey = &storage;
  }
  if (width == page.width && height == page.height) return *grey;
  // The full-size grey copy, if any, is released as the shrunk one takes its place.
  storage = resize(*grey, width, height, ResizeFilter::Triangle);
  return storage;
}

// Thick ink plus every enclosed non-ink area that is not a gutter.
ByteMask foreground_mask(const ByteMask& thick) {
  const auto w = static_cast<uint32_t>(thick.width);
  const auto h = static_cast<uint32_t>(thick.height);
  ByteMask fg = thick;
  for (uint8_t& v : fg.data) v ^= 1;  // the non-ink cells, labelled below
  const ComponentRuns non_ink = label_component_runs(fg);
  fg = thick;
  std::vector<uint8_t> kept(non_ink.boxes.size() + 1, 0);
  for (size_t i = 0; i < non_ink.boxes.size(); ++i) {
    const PixelRect& b = non_ink.boxes[i];
    kept[i + 1] = !(touches_edge(b, w, h) || thin_and_long(b, non_ink.counts[i], w, h));
  }
  for (const LabelledRun& r : non_ink.runs)
    if (kept[r.label]) std::fill_n(fg.data.data() + size_t{r.row} * w + r.start, r.end - r.start, 1);
  return fg;
}

}  // namespace qc
