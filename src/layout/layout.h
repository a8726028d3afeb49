// Packing panels onto e-reader pages.
//
// `layout_pages` takes the panel rectangles of every readable source page (page order, reading
// order within a page) and decides which panels share an output page and where each one lands.
// It works on rectangles and numbers only; no pixels are touched. Pure and infallible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/pixel_rect.h"

namespace qc {

struct LayoutSettings {
  uint32_t width = 0;  // screen, pixels
  uint32_t height = 0;
  uint32_t ppi = 0;
  uint32_t margin = 0;  // blank border on every side
  uint32_t gap = 0;     // between panels of a strip and between strips
  float readable_scale = 0;
  float print_height = 0;   // inches of a printed page
  float max_upscale = 1;    // REQUIRES: >= 1
  bool rotate = false;      // wide panels may be turned 90 degrees
  bool page_break = false;  // strips of different source pages never share an output page
  bool rtl = false;
};

// One source page as the layout sees it: its panels in reading order (the position in `rects` is
// the panel's index) and its height in pixels.
struct LayoutInputPage {
  std::vector<PixelRect> rects;
  uint32_t page_height = 0;
};

// A strip (every strip starts as a row candidate, hence the name): one or more consecutive panels
// of one source page shown side by side at `scale` (output pixels per source pixel, before the
// page's common enlargement). A rotated strip holds exactly one panel, turned 90 degrees clockwise.
struct LayoutRowCandidate {
  std::vector<PixelRect> rects;  // never empty
  size_t page = 0;
  size_t first_panel = 0;
  float scale = 0;
  bool rotated = false;
};

// One panel on an output page. `crop` is the panel's rectangle in source pixels as listed in its
// LayoutInputPage (not swapped when rotated). dest_* are output pixels, margin included; dest_w and
// dest_h are in output orientation, each in 1..screen size. A rotated crop is resized to
// dest_h x dest_w and then turned clockwise.
struct PanelPlacement {
  size_t page = 0;
  size_t panel = 0;
  PixelRect crop;
  uint32_t dest_x = 0;
  uint32_t dest_y = 0;
  uint32_t dest_w = 0;
  uint32_t dest_h = 0;
  bool rotated = false;
  friend bool operator==(const PanelPlacement&, const PanelPlacement&) = default;
};

// The placements of one e-reader page, in drawing order.
using OutputPage = std::vector<PanelPlacement>;

std::vector<OutputPage> layout_pages(std::span<const LayoutInputPage> pages,
                                     const LayoutSettings& settings);

// Size of a strip in output pixels at its own scale.
struct StripExtent {
  float width = 0;
  float height = 0;
};
StripExtent row_extent(const LayoutRowCandidate& strip, float gap);

}  // namespace qc
