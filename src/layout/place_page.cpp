/*
 * Turns the strips chosen for one output page into panel placements in whole output pixels.
 * layout_output_page measures the strips with row_extent, derives one common factor from the
 * tightest of width, height and max_upscale, then centres the stack vertically. place_strip
 * centres each strip horizontally and emits its panels. Positions stay in floats until a placement
 * is written, so rounding errors do not build up along a strip or down the page.
 */
#include "layout/place_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/float_cast.h"

namespace qc {
namespace {

// Keeps the page factor positive whatever the strips measure.
constexpr float kMinPageFactor = 0.01f;
// Rounds halves up and keeps at least one pixel, so a 1-pixel panel at scale 0.1 still shows.
uint32_t pixel_size(float size) {
  return saturating_cast<uint32_t>(std::fmax(std::round(size), 1.0f));
}

struct PanelSize {
  float w;
  float h;
};

PanelSize scaled_panel(const PixelRect& rect, float s, bool rotated) {
  const float w = static_cast<float>(rect.w);
  const float h = static_cast<float>(rect.h);
  return rotated ? PanelSize{h * s, w * s} : PanelSize{w * s, h * s};
}

struct PageFrame {
  const LayoutSettings& settings;
  float avail_w;
  float gap;
  float margin;
  float factor;  // common enlargement of the page's strips
};

// Appends the placements of one strip whose top edge is at `y`.
void place_strip(const LayoutRowCandidate& strip, float strip_height, float y,
                 const PageFrame& frame, OutputPage& out) {
  const float s_h = strip_height * frame.factor;
  const float s = strip.scale * frame.factor;
  const size_t n = strip.rects.size();
  std::vector<PanelSize> sizes;
  sizes.reserve(n);
  float r_w = 0.0f;
  for (const PixelRect& rect : strip.rects) {
    sizes.push_back(scaled_panel(rect, s, strip.rotated));
    r_w += sizes.back().w;
  }
  r_w += static_cast<float>(n - 1) * frame.gap;
  // A strip wider than the area starts at the margin instead of left of it.
  float x = std::fmax((frame.avail_w - r_w) * 0.5f, 0.0f) + frame.margin;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = frame.settings.rtl ? n - 1 - k : k;
    const uint32_t dh = pixel_size(sizes[i].h);
    const uint32_t dw = pixel_size(sizes[i].w);
    PanelPlacement placement;
    placement.page = strip.page;
    placement.panel = strip.first_panel + i;
    placement.crop = strip.rects[i];
    placement.dest_x = round_cast<uint32_t>(x);
    // Centres the rounded height before the screen cap: a 100-tall panel in a 200-tall strip at y
    // 400 lands at 450.
    placement.dest_y = round_cast<uint32_t>((s_h - static_cast<float>(dh)) * 0.5f + y);
    placement.dest_w = std::min(frame.settings.width, dw);
    placement.dest_h = std::min(frame.settings.height, dh);
    placement.rotated = strip.rotated;
    out.push_back(placement);
    x = x + (sizes[i].w + frame.gap);
  }
}

}  // namespace

OutputPage layout_output_page(std::vector<LayoutRowCandidate> strips,
                              const LayoutSettings& settings, float avail_w, float avail_h) {
  const float gap = static_cast<float>(settings.gap);
  const float margin = static_cast<float>(settings.margin);
  std::vector<StripExtent> extents;
  extents.reserve(strips.size());
  float max_w = 0.0f;
  float sum_h = 0.0f;
  for (const LayoutRowCandidate& strip : strips) {
    extents.push_back(row_extent(strip, gap));
    max_w = std::fmax(max_w, extents.back().width);
    sum_h += extents.back().height;
  }
  const float gaps = (static_cast<float>(strips.size()) + -1.0f) * gap;
  // Gaps are not enlarged, so they come off the height before dividing: two 100-tall strips with
  // gap 10 in 210 give (210 - 10) / 200 = 1.
  float factor =
      std::fmin(std::fmin(avail_w / max_w, (avail_h - gaps) / sum_h), settings.max_upscale);
  // Gaps taller than the area would otherwise make the factor negative.
  factor = std::fmax(factor, kMinPageFactor);

  const PageFrame frame{settings, avail_w, gap, margin, factor};
  OutputPage out;
  float y = std::fmax((avail_h - (sum_h * factor + gaps)) * 0.5f, 0.0f) + margin;
  for (size_t i = 0; i < strips.size(); ++i) {
    place_strip(strips[i], extents[i].height, y, frame, out);
    y = y + (extents[i].height * factor + gap);
  }
  // Placement runs left to right, so right-to-left pages are reordered top first, then rightmost
  // first.
  if (settings.rtl && out.size() >= 2) {
    std::stable_sort(out.begin(), out.end(), [](const PanelPlacement& a, const PanelPlacement& b) {
      if (a.dest_y != b.dest_y) return a.dest_y < b.dest_y;
      return a.dest_x > b.dest_x;
    });
  }
  return out;
}

}  // namespace qc
