/*
 * Draws numbered, coloured outlines over an RGB copy of a page, leaving the page itself untouched.
 * Line, badge and glyph sizes are worked out once from the image and then used for every panel.
 * Each panel gets its outline first, then a filled disc with a white ring, then its number, so the
 * label stays on top of its own badge; later panels paint over earlier ones. All drawing ends in
 * one unchecked pixel write, and the loops that call it do the clipping.
 */
#include "detect/debug_overlay.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/float_cast.h"

namespace qc {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr std::array<Rgb, 5> kPalette = {{
    {230, 57, 70},
    {29, 120, 214},
    {46, 160, 67},
    {240, 140, 0},
    {142, 68, 173},
}};
constexpr Rgb kWhite{255, 255, 255};

// Sizes follow the page's shorter side, so the drawing reads the same at any resolution.
constexpr uint32_t kSidePerLinePixel = 250;
constexpr uint32_t kThinnestLine = 3;  // below this the line is kThinLine thick
constexpr float kThinLine = 2.0f;
constexpr float kSidePerBadgeRadius = 38.0f;
constexpr float kSmallestBadgeRadius = 12.0f;
constexpr float kBadgeOffset = 1.4f;  // badge centre from the panel's corner, in radii
constexpr float kRingWidth = 3.0f;
constexpr float kRadiusPerGlyphCell = 4.5f;
constexpr float kSmallestGlyphCell = 2.0f;

// A 3 x 5 font: five rows of three bits, top row first, the bit of weight 4 the left column.
using Glyph = std::array<uint8_t, 5>;
constexpr Glyph kQuestionMark = {0b111, 0b001, 0b010, 0b000, 0b010};
constexpr std::array<Glyph, 10> kDigits = {{
    {0b111, 0b101, 0b101, 0b101, 0b111},
    {0b010, 0b110, 0b010, 0b010, 0b111},
    {0b111, 0b001, 0b111, 0b100, 0b111},
    {0b111, 0b001, 0b111, 0b001, 0b111},
    {0b101, 0b101, 0b111, 0b001, 0b001},
    {0b111, 0b100, 0b111, 0b001, 0b111},
    {0b111, 0b100, 0b111, 0b101, 0b111},
    {0b111, 0b001, 0b001, 0b001, 0b001},
    {0b111, 0b101, 0b111, 0b101, 0b111},
    {0b111, 0b101, 0b111, 0b001, 0b111},
}};
constexpr size_t kGlyphRows = 5;
constexpr size_t kGlyphCols = 3;
constexpr float kGlyphAdvance = 4.0f;  // three cells and one blank

// Accepts only '?' and the digits; another character would index outside kDigits. The labels built
// below contain nothing else.
const Glyph& glyph_of(char c) { return c == '?' ? kQuestionMark : kDigits[c - '0']; }

// Borrows the image, which must outlive the canvas and hold three bytes per pixel.
struct Canvas {
  Image& image;

  // Does no bounds check: callers keep x below the width and y below the height.
  void put(uint32_t x, uint32_t y, Rgb c) {
    uint8_t* px = image.row(y) + size_t{x} * 3;
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
  }

  // Pixels with column in [t(left), min(W, t(right))) and row in [t(top), min(H, t(bottom))).
  void fill(float left, float top, float right, float bottom, Rgb c) {
    const uint32_t x1 = std::min(image.width, saturating_cast<uint32_t>(right));
    const uint32_t y1 = std::min(image.height, saturating_cast<uint32_t>(bottom));
    for (uint32_t y = saturating_cast<uint32_t>(top); y < y1; ++y)
      for (uint32_t x = saturating_cast<uint32_t>(left); x < x1; ++x) put(x, y, c);
  }
};

// The letters are the parameter names under which the drawing functions receive these values.
struct Sizes {
  float line;   // f
  float badge;  // d
  float cell;   // e
};

Sizes sizes_for(const Image& image) {
  const uint32_t side = std::min(image.width, image.height);
  // Whole division makes the thickness step: a side of 749 gives 2, which becomes kThinLine, 750
  // gives 3 and 1000 gives 4.
  const uint32_t line = side / kSidePerLinePixel;
  const float badge =
      std::max(static_cast<float>(side) / kSidePerBadgeRadius, kSmallestBadgeRadius);
  // A side of 1000 gives a badge radius of 26.3 and glyph cells of 5.85 pixels; at the smallest
  // radius of 12 the cells are 2.67.
  return {line < kThinnestLine ? kThinLine : static_cast<float>(line), badge,
          std::max(badge / kRadiusPerGlyphCell, kSmallestGlyphCell)};
}

// The four bands lie inside the rectangle and overlap at the corners, which is harmless as they
// share one colour.
void outline_rectangle(Canvas& canvas, const Panel& p, float f, Rgb c) {
  const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
  const float right = x + static_cast<float>(p.w), bottom = y + static_cast<float>(p.h);
  canvas.fill(x, y, right, y + f, c);
  canvas.fill(x, bottom - f, right, bottom, c);
  canvas.fill(x, y, x + f, bottom, c);
  canvas.fill(right - f, y, right, bottom, c);
}

bool is_edge_cell(const ShapeMask& mask, size_t col, size_t row) {
  // The border tests must come first: col - 1 or row - 1 would wrap round at zero, and the short
  // circuit keeps such a lookup from happening.
  return col == 0 || row == 0 || col + 1 == mask.width || row + 1 == mask.height ||
         !mask.cell(col - 1, row) || !mask.cell(col + 1, row) || !mask.cell(col, row - 1) ||
         !mask.cell(col, row + 1);
}

// Each edge cell becomes a square at least f wide, so the line is about f thick whatever the cells.
void outline_shape(Canvas& canvas, const ShapeMask& mask, float f, Rgb c) {
  // Half of what the cell lacks goes on each side. For a 4-pixel line, 1-pixel cells grow by 1.5
  // into 4-pixel squares, while 10-pixel cells grow by 0.
  const float grow = std::max(f - std::max(mask.cell_w, mask.cell_h), 0.0f) * 0.5f;
  for (size_t row = 0; row < mask.height; ++row)
    for (size_t col = 0; col < mask.width; ++col) {
      if (!mask.cell(col, row) || !is_edge_cell(mask, col, row)) continue;
      const float px = mask.origin_x + static_cast<float>(col) * mask.cell_w;
      const float py = mask.origin_y + static_cast<float>(row) * mask.cell_h;
      canvas.fill(px - grow, py - grow, px + mask.cell_w + grow, py + mask.cell_h + grow, c);
    }
}

void draw_badge(Canvas& canvas, float cx, float cy, float d, Rgb c) {
  const float outer = d + kRingWidth;
  const uint32_t x0 = saturating_cast<uint32_t>(cx - d - kRingWidth);
  const uint32_t y0 = saturating_cast<uint32_t>(cy - d - kRingWidth);
  const uint32_t x1 = std::min(canvas.image.width, saturating_cast<uint32_t>(cx + d + kRingWidth));
  const uint32_t y1 = std::min(canvas.image.height, saturating_cast<uint32_t>(cy + d + kRingWidth));
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const float dx = static_cast<float>(x) - cx;
      const float dy = static_cast<float>(y) - cy;
      // Distance runs from the pixel's own coordinates, not its middle. Around (116.8, 116.8) with
      // radius 12, pixel (116, 128) is 11.2 away and coloured, (116, 130) is 13.2 away and falls
      // in the ring.
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r <= d)
        canvas.put(x, y, c);
      else if (r <= outer)
        canvas.put(x, y, kWhite);
    }
}

void draw_label(Canvas& canvas, const std::string& text, float cx, float cy, float e) {
  // The last glyph's blank column does not count, so n characters span 4n - 1 cells: 3 for "1", 7
  // for "1?". Half of that span lies left of cx.
  const float x0 =
      cx - static_cast<float>(kGlyphAdvance * static_cast<float>(text.size()) - 1.0f) * e * 0.5f;
  const float y0 = cy - 2.5f * e;
  for (size_t k = 0; k < text.size(); ++k) {
    const Glyph& glyph = glyph_of(text[k]);
    for (size_t r = 0; r < kGlyphRows; ++r)
      for (size_t q = 0; q < kGlyphCols; ++q) {
        // Column 0 is shifted down by 2 and so reads the bit of weight 4: the row 0b110 fills the
        // left and middle cells.
        if (!((glyph[r] >> (kGlyphCols - 1 - q)) & 1u)) continue;
        const float left = (kGlyphAdvance * static_cast<float>(k) + static_cast<float>(q)) * e + x0;
        const float top = static_cast<float>(r) * e + y0;
        // Cell edges are fractional and cut to whole pixels, so cells of 2.67 come out 2 or 3
        // pixels wide.
        canvas.fill(left, top, left + e, top + e, kWhite);
      }
  }
}

}  // namespace

Image draw_debug_overlay(const Image& page, std::span<const Panel> panels) {
  Image out = to_rgb(page);
  Canvas canvas{out};
  const Sizes sizes = sizes_for(out);
  for (size_t i = 0; i < panels.size(); ++i) {
    const Panel& p = panels[i];
    // The index counts from 0 and the label from 1, so panel 6 repeats the colour of panel 1.
    const Rgb colour = kPalette[i % kPalette.size()];
    if (p.shape)
      outline_shape(canvas, *p.shape, sizes.line, colour);
    else
      outline_rectangle(canvas, p, sizes.line, colour);
    // The badge hangs on the rectangle's corner even for a shaped panel, so it can lie outside the
    // shape. At radius 12 the centre is 16.8 pixels in and the ring reaches 15, which leaves 1.8
    // to the panel's edge.
    const float cx = static_cast<float>(p.x) + kBadgeOffset * sizes.badge;
    const float cy = static_cast<float>(p.y) + kBadgeOffset * sizes.badge;
    draw_badge(canvas, cx, cy, sizes.badge, colour);
    const std::string label = p.doubtful() ? fmt::format("{}?", i + 1) : fmt::format("{}", i + 1);
    draw_label(canvas, label, cx, cy, sizes.cell);
  }
  return out;
}

}  // namespace qc
