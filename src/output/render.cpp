// Drawing one output page.
//
// Speed comes from doing as little per pixel as possible: each crop is resized in its own pixel
// layout (a grey page stays one byte a pixel), rectangular panels that are not turned are copied
// from the resized crop straight onto the canvas with the layout conversion folded into the copy,
// and grey output is drawn on a grey canvas unless colour sources meet the gamma table. The grey
// canvas gives the same bytes as the RGB one would. For grey sources: every channel of a grey
// pixel is equal, the blend and the gamma table work per channel, and the Rec. 709 weights sum to
// one. Without the gamma table, for any sources: the conversion to grey works pixel by pixel, so
// converting each finished panel (blended in RGB first) equals converting the finished canvas.
// Only part of each source page is decoded: the part that the pages drawn together show.
#include "output/render.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "image/resize.h"

namespace qc {
namespace {

constexpr uint8_t kWhite = 255;
// |gamma - 1| must exceed the 32-bit float epsilon for the table to be applied at all.
constexpr float kGammaEpsilon = 1.1920929e-7f;

// Stops the program on a placement the layout could never have made.
[[noreturn]] void bad_placement(const PanelPlacement& p) {
  internal_error(fmt::format("placement of panel {} of source page {} is out of range", p.panel,
                             p.page));
}

// Bounding box of two rectangles, saturating at the edge of the 32-bit plane. An empty rectangle
// adds nothing.
PixelRect bounding_box(const PixelRect& a, const PixelRect& b) {
  if (a.w == 0 || a.h == 0) return b;
  if (b.w == 0 || b.h == 0) return a;
  const auto end = [](uint32_t at, uint32_t size) {
    return std::min<uint64_t>(uint64_t{at} + size, UINT32_MAX);
  };
  const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const uint64_t x1 = std::max(end(a.x, a.w), end(b.x, b.w));
  const uint64_t y1 = std::max(end(a.y, a.h), end(b.y, b.h));
  return {x, y, static_cast<uint32_t>(x1 - x), static_cast<uint32_t>(y1 - y)};
}

// The part of each source page that the output pages drawn together show, decoded once: the
// bounding box of the page's crops on all of them, so that a page is decoded at most once for them
// and only as far as needed.
class SourceCache {
 public:
  struct Entry {
    size_t page = 0;
    PixelRect area;  // in source-page pixels; the image holds it clamped to the page
    Image image;
  };

  // Decodes the pages in the order placements first need them, stopping at the first failure.
  static Result<SourceCache> load(std::span<const OutputPage> pages,
                                  std::span<const std::filesystem::path> paths) {
    SourceCache cache;
    for (const OutputPage& page : pages) {
      for (const PanelPlacement& placement : page) {
        if (placement.page >= paths.size()) bad_placement(placement);
        Entry* entry = cache.find(placement.page);
        if (entry == nullptr) entry = &cache.entries_.emplace_back(Entry{placement.page, {}, {}});
        entry->area = bounding_box(entry->area, placement.crop);
      }
    }
    for (Entry& entry : cache.entries_) {
      QC_ASSIGN_OR_RETURN(entry.image, load_page_image_region(paths[entry.page], entry.area));
    }
    return cache;
  }

  // The decoded area of the placement's page, and where its crop lies in it, clamped.
  std::pair<const Image*, PixelRect> crop_of(const PanelPlacement& placement) const {
    const Entry& entry = *find(placement.page);
    const Image& image = entry.image;
    const PixelRect& c = placement.crop;
    // An area that reaches the page holds its top-left corner; any other holds nothing.
    const uint32_t x = std::min(c.x - std::min(c.x, entry.area.x), image.width);
    const uint32_t y = std::min(c.y - std::min(c.y, entry.area.y), image.height);
    return {&image, {x, y, std::min(c.w, image.width - x), std::min(c.h, image.height - y)}};
  }

  // Whether every source page that `page` draws from holds grey pixels.
  bool all_grey(const OutputPage& page) const {
    for (const PanelPlacement& placement : page) {
      const PixelLayout layout = find(placement.page)->image.layout;
      if (layout != PixelLayout::Grey && layout != PixelLayout::GreyAlpha) return false;
    }
    return true;
  }

 private:
  const Entry* find(size_t page) const {
    for (const Entry& entry : entries_) {
      if (entry.page == page) return &entry;
    }
    return nullptr;
  }
  Entry* find(size_t page) {
    return const_cast<Entry*>(std::as_const(*this).find(page));
  }

  std::vector<Entry> entries_;
};

Image in_layout(Image image, PixelLayout layout) {
  if (image.layout == layout) return image;
  return layout == PixelLayout::Rgb ? to_rgb(image) : to_grey(image);
}

// Copies `image` onto the canvas at (x, y), clipped, converting each pixel to the canvas layout
// (grey is repeated into RGB; a pixel with alpha is laid over white first).
void paste(Image& canvas, const Image& image, uint32_t x, uint32_t y) {
  if (x >= canvas.width || y >= canvas.height) return;
  const bool alpha = image.layout == PixelLayout::GreyAlpha || image.layout == PixelLayout::Rgba;
  if (alpha || (canvas.channels() == 1 && image.channels() >= 3))
    return paste(canvas, canvas.channels() == 1 ? to_grey(image) : to_rgb(image), x, y);
  const uint32_t w = std::min(image.width, canvas.width - x);
  const uint32_t h = std::min(image.height, canvas.height - y);
  const size_t in_channels = image.channels();
  const size_t out_channels = canvas.channels();
  for (uint32_t row = 0; row < h; ++row) {
    const uint8_t* in = image.row(row);
    uint8_t* out = canvas.row(y + row) + size_t{x} * out_channels;
    if (in_channels == out_channels) {
      std::copy(in, in + size_t{w} * in_channels, out);
    } else {  // grey into RGB: repeat the sample
      for (uint32_t i = 0; i < w; ++i) {
        for (size_t c = 0; c < 3; ++c) out[i * 3 + c] = in[i];
      }
    }
  }
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v))); }

// round() of a level in [0, 255] with halves away from zero, clamped to a byte. Cheaper than
// std::round, which is a library call on plain x86-64, and exact: the fraction x - t is exact.
uint8_t round_level(float level) {
  if (!(level > 0.0f)) return 0;
  const int whole = static_cast<int>(level);
  const int rounded = level - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole;
  return static_cast<uint8_t>(std::min(rounded, 255));
}

// Fades the resized (not yet turned) crop to white outside the panel's shape, sampling the mask
// at the source point under each pixel's centre.
void blend_to_white(Image& image, const ShapeMask& mask, const PixelRect& crop) {
  const float rx = static_cast<float>(crop.w) / static_cast<float>(image.width);
  const float ry = static_cast<float>(crop.h) / static_cast<float>(image.height);
  const float left = static_cast<float>(crop.x);
  const float top = static_cast<float>(crop.y);
  const size_t channels = image.channels();
  std::vector<float> coverage(image.width);
  for (uint32_t x = 0; x < image.width; ++x) coverage[x] = (static_cast<float>(x) + 0.5f) * rx + left;
  const ShapeMaskRows rows(mask, coverage);
  for (uint32_t y = 0; y < image.height; ++y) {
    const float py = (static_cast<float>(y) + 0.5f) * ry + top;
    rows.sample(py, coverage);
    uint8_t* row = image.row(y);
    for (uint32_t x = 0; x < image.width; ++x) {
      const float c = coverage[x];
      if (!(c < 1.0f)) continue;
      uint8_t* pixel = row + size_t{x} * channels;
      if (c <= 0.0f) {
        std::fill(pixel, pixel + channels, kWhite);
        continue;
      }
      const float white = (1.0f - c) * 255.0f;
      for (size_t k = 0; k < channels; ++k) {
        pixel[k] = round_level(static_cast<float>(pixel[k]) * c + white);
      }
    }
  }
}

void draw_placement(Image& canvas, const SourceCache& sources, const PanelPlacement& p,
                    const ShapeMask* mask) {
  const auto [source, area] = sources.crop_of(p);
  if (area.w == 0 || area.h == 0) return;  // nothing of the page lies there
  const uint32_t rw = p.rotated ? p.dest_h : p.dest_w;
  const uint32_t rh = p.rotated ? p.dest_w : p.dest_h;
  Image resized = resize(*source, area, rw, rh, ResizeFilter::Lanczos3);
  if (mask == nullptr && !p.rotated) {
    paste(canvas, resized, p.dest_x, p.dest_y);
    return;
  }
  // A shaped colour panel is blended in colour whatever the canvas, as on an RGB canvas.
  const bool grey_source = resized.layout == PixelLayout::Grey || resized.layout == PixelLayout::GreyAlpha;
  Image work = in_layout(std::move(resized), mask != nullptr && !grey_source ? PixelLayout::Rgb : canvas.layout);
  if (mask != nullptr) blend_to_white(work, *mask, p.crop);
  if (p.rotated) work = rotate_cw(work);
  paste(canvas, work, p.dest_x, p.dest_y);
}

const ShapeMask* mask_of(const PanelPlacement& p, std::span<const PanelMasks> masks) {
  if (p.page >= masks.size() || p.panel >= masks[p.page].size()) bad_placement(p);
  const std::optional<ShapeMask>& mask = masks[p.page][p.panel];
  return mask ? &*mask : nullptr;
}

std::array<uint8_t, 256> gamma_table(float gamma) {
  std::array<uint8_t, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    const float level = std::pow(static_cast<float>(i) / 255.0f, gamma);
    table[i] = to_byte(std::round(level * 255.0f));
  }
  return table;
}

bool gamma_applies(float gamma) { return std::fabs(gamma + -1.0f) > kGammaEpsilon; }

void apply_gamma(Image& canvas, float gamma) {
  if (!gamma_applies(gamma)) return;
  const std::array<uint8_t, 256> table = gamma_table(gamma);
  for (uint8_t& v : canvas.pixels) v = table[v];
}

Result<std::vector<uint8_t>> draw_page(const OutputPage& page, const SourceCache& sources,
                                       std::span<const PanelMasks> masks,
                                       const RenderSettings& settings) {
  const bool grey_canvas =
      !settings.colour && (sources.all_grey(page) || !gamma_applies(settings.gamma));
  const PixelLayout layout = grey_canvas ? PixelLayout::Grey : PixelLayout::Rgb;
  Image canvas = make_image(settings.width, settings.height, layout, kWhite);
  for (const PanelPlacement& placement : page) {
    draw_placement(canvas, sources, placement, mask_of(placement, masks));
  }
  apply_gamma(canvas, settings.gamma);
  if (!settings.colour && canvas.layout != PixelLayout::Grey) canvas = to_grey(canvas);
  return encode_jpeg(canvas, settings.quality);
}

}  // namespace

std::vector<RenderGroup> group_by_first_source(std::span<const OutputPage> pages) {
  std::vector<RenderGroup> groups;
  std::optional<size_t> key;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::optional<size_t> first =
        pages[i].empty() ? key : std::optional<size_t>(pages[i].front().page);
    if (groups.empty() || first != key) groups.push_back({i, 0});
    ++groups.back().count;
    key = first;
  }
  return groups;
}

Result<std::vector<std::vector<uint8_t>>> render_output_pages(
    std::span<const OutputPage> pages, std::span<const std::filesystem::path> page_paths,
    std::span<const PanelMasks> masks, const RenderSettings& settings,
    const std::function<void()>& before_each) {
  QC_ASSIGN_OR_RETURN(const SourceCache sources, SourceCache::load(pages, page_paths));
  std::vector<std::vector<uint8_t>> encoded;
  encoded.reserve(pages.size());
  for (const OutputPage& page : pages) {
    if (before_each) before_each();
    QC_ASSIGN_OR_RETURN(std::vector<uint8_t> jpeg, draw_page(page, sources, masks, settings));
    encoded.push_back(std::move(jpeg));
  }
  return encoded;
}

Result<std::vector<uint8_t>> render_output_page(const OutputPage& page,
                                                std::span<const std::filesystem::path> page_paths,
                                                std::span<const PanelMasks> masks,
                                                const RenderSettings& settings) {
  QC_ASSIGN_OR_RETURN(const SourceCache sources,
                      SourceCache::load(std::span<const OutputPage>(&page, 1), page_paths));
  return draw_page(page, sources, masks, settings);
}

}  // namespace qc
