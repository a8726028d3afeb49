// Synthetic comic pages for tests and benchmarks, with the panel rectangles a reader would see.
//
// Every page is drawn on plain or tinted paper with panels that hold a flat tone and a few shapes
// of art. Expected rectangles are the outer edges of each panel's frame (or of its art when it has
// no frame), in source pixels, listed in reading order both left to right and right to left.
// Sizes scale with the page; any size from about 200 pixels a side works (benchmarks use
// 1988 x 3056).
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "image/pixel_rect.h"

namespace qc::test {

struct Colour {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
};

inline constexpr Colour kWhitePaper{255, 255, 255};
inline constexpr Colour kTintedPaper{238, 226, 196};

struct PageStyle {
  uint32_t width = 1988;
  uint32_t height = 3056;
  PixelLayout layout = PixelLayout::Grey;  // Grey or Rgb
  Colour paper = kWhitePaper;
  uint32_t seed = 1;  // varies the art and, for make_comic_page, the row heights
};

struct GeneratedPage {
  Image image;
  std::vector<PixelRect> panels;      // reading order, left to right
  std::vector<PixelRect> panels_rtl;  // reading order, right to left
  std::vector<bool> shaped;           // per entry of `panels`: the panel is not a rectangle
};

// rows x cols framed panels of equal size with white gutters.
GeneratedPage make_grid_page(const PageStyle& style, uint32_t rows, uint32_t cols);

// A comic page of 4 to 9 framed panels in 2 or 3 rows of varied heights (count clamped to 4..9).
GeneratedPage make_comic_page(const PageStyle& style, uint32_t panel_count);

// Two panels side by side above a wide one; a speech balloon crosses the gutter between the top two.
GeneratedPage make_balloon_page(const PageStyle& style);

// Two panels side by side separated by a slanted gutter (both shaped), above a wide panel.
GeneratedPage make_slanted_gutter_page(const PageStyle& style);

// A framed panel above a borderless panel (art in flat tones with no frame).
GeneratedPage make_borderless_page(const PageStyle& style);

// A tall panel the height of the page beside a column of `stack_count` panels (clamped to 2..4)
// whose lowest panel is a little taller than the others; the tall panel on the left, or on the right.
GeneratedPage make_tall_beside_stack_page(const PageStyle& style, uint32_t stack_count,
                                          bool tall_on_right);

// Full-bleed art covering the whole page: one panel, the page itself.
GeneratedPage make_splash_page(const PageStyle& style);

// A page like a printed comic's, in the rows of make_comic_page: framed panels of busy line art
// (hatching, cross-hatching, screentone, star fields on dark skies, speed lines) with figures,
// lettered balloons inside panels and across gutters, and light noise over the whole page. The
// rectangles are the panels' frames; balloons across gutters make some of them hard to find.
GeneratedPage make_busy_page(const PageStyle& style, uint32_t panel_count);

// Pages with ink inside a shaped panel's rectangle but outside the outline of the panel's own art,
// drawn in `mark` (pick a dark, strong colour and an RGB page); nothing else is in that colour.
enum class StrayInk {
  // Below a framed panel, a panel framed on its top and left only, bleeding off the right and
  // bottom edges of the page, with a figure in its open corner that touches nothing.
  FigureInOpenCorner,
  // A borderless figure in the notch of an L-shaped framed panel.
  FigureInNotch,
  // A small boxed caption in a slanted panel's box, beside its slanted edge; a framed panel below.
  CaptionBesideSlant,
  // Two panels with a slanted gutter between them above a framed panel; the right one is filled
  // with `mark`, and the left one's box holds a strip of it.
  SlantedNeighbours,
};
GeneratedPage make_stray_ink_page(const PageStyle& style, StrayInk kind, Colour mark);

}  // namespace qc::test
