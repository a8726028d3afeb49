#include "detect/debug_overlay.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace qc {
namespace {

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kRed = {230, 57, 70};
constexpr Rgb kBlue = {29, 120, 214};

Rgb pixel(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.row(y) + size_t{x} * 3;
  return {p[0], p[1], p[2]};
}

Panel rect_panel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float confidence = 1.0f) {
  Panel p;
  p.x = x;
  p.y = y;
  p.w = w;
  p.h = h;
  p.confidence = confidence;
  return p;
}

Image white(uint32_t w, uint32_t h) { return make_image(w, h, PixelLayout::Grey, 255); }

TEST(DrawDebugOverlay, WithoutPanelsReturnsThePageAsRgb) {
  const Image grey = make_image(30, 20, PixelLayout::Grey, 200);
  const Image out = draw_debug_overlay(grey, {});
  EXPECT_EQ(out.width, 30u);
  EXPECT_EQ(out.height, 20u);
  ASSERT_EQ(out.layout, PixelLayout::Rgb);
  EXPECT_EQ(out.pixels, std::vector<uint8_t>(30 * 20 * 3, 200));
}

TEST(DrawDebugOverlay, LineThicknessFollowsTheShorterSide) {
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {{400, 2}, {749, 2},  {750, 3},
                                                            {999, 3}, {1000, 4}, {1249, 4}};
  for (const auto& [side, thickness] : cases) {
    SCOPED_TRACE(side);
    // The long side does not matter.
    const Image out =
        draw_debug_overlay(white(side, side + 500), std::vector{rect_panel(0, 50, 350, 300)});
    EXPECT_EQ(pixel(out, 300, 50 + thickness - 1), kRed);
    EXPECT_EQ(pixel(out, 300, 50 + thickness), kWhite);
    EXPECT_EQ(pixel(out, 300, 350 - thickness), kRed);  // bottom band
    EXPECT_EQ(pixel(out, 300, 350 - thickness - 1), kWhite);
    EXPECT_EQ(pixel(out, 350 - thickness, 300), kRed);  // right band
    EXPECT_EQ(pixel(out, 350 - thickness - 1, 300), kWhite);
    EXPECT_EQ(pixel(out, 300, 350), kWhite);  // outside the rectangle
  }
}

TEST(DrawDebugOverlay, ColoursRepeatEveryFivePanels) {
  std::vector<Panel> panels;
  for (uint32_t i = 0; i < 6; ++i) panels.push_back(rect_panel(10 + 150 * i, 10, 140, 140));
  const Image out = draw_debug_overlay(white(1000, 500), panels);
  const std::array<Rgb, 6> expected = {
      kRed, kBlue, Rgb{46, 160, 67}, Rgb{240, 140, 0}, Rgb{142, 68, 173}, kRed};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(pixel(out, 10 + 150 * i + 100, 149), expected[i]) << i;
}

TEST(DrawDebugOverlay, BadgeRingAndLabel) {
  // Shorter side 456: badge radius 12, centre 16.8 pixels from the corner, glyph cells 2.67 wide.
  for (const float confidence : {0.6f, 0.59f}) {
    SCOPED_TRACE(confidence);
    const Image out = draw_debug_overlay(white(456, 600),
                                         std::vector{rect_panel(100, 100, 200, 200, confidence)});
    // Centre (116.8, 116.8): the disc in the panel's colour, then a white ring to radius 15.
    EXPECT_EQ(pixel(out, 116, 128), kRed);    // 11.2 from the centre
    EXPECT_EQ(pixel(out, 116, 130), kWhite);  // 13.2: the ring
    EXPECT_EQ(pixel(out, 101, 105), kRed);    // 19.7: outside, on the outline
    // The top row of "1" is its middle cell only; "1?" shifts it left and puts the top bar of the
    // question mark where "1" has its clear right cell.
    const Rgb beside = pixel(out, 119, 111);
    if (confidence < 0.6f) {
      EXPECT_EQ(beside, kWhite);
      EXPECT_EQ(pixel(out, 108, 111), kRed);  // left of "1", whose middle cell moved to x 110
    } else {
      EXPECT_EQ(beside, kRed);
      EXPECT_EQ(pixel(out, 116, 111), kWhite);  // the middle cell of "1"
    }
  }
}

TEST(DrawDebugOverlay, TenthPanelGetsTwoGlyphs) {
  std::vector<Panel> panels(10, rect_panel(400, 400, 300, 300));
  // Radius 26.3 on a 1000-pixel page, glyph cells 5.85: "10" spans 7 cells around x 436.8.
  const Image out = draw_debug_overlay(white(1000, 1000), panels);
  // Left column of the "1": its second row has the left cell set (110).
  EXPECT_EQ(pixel(out, 418, 430), kWhite);
  // The blank cell between the two glyphs stays in the badge's colour (the tenth is the fifth's).
  EXPECT_EQ(pixel(out, 436, 440), (Rgb{142, 68, 173}));
  // The "0": its left column is set on every row.
  EXPECT_EQ(pixel(out, 441, 430), kWhite);
}

TEST(DrawDebugOverlay, ClipsAtTheImageBorder) {
  const Image out = draw_debug_overlay(
      white(300, 200), std::vector{rect_panel(290, 190, 10, 10, 0.1f), rect_panel(0, 0, 4, 100)});
  EXPECT_EQ(out.width, 300u);
  EXPECT_EQ(out.height, 200u);
  // A rectangle 2 f wide is filled completely by its left and right bands.
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(out, x, 80), kBlue);
  EXPECT_EQ(pixel(out, 4, 80), kWhite);
}

TEST(DrawDebugOverlay, ShapedPanelsAreOutlinedAlongTheirCells) {
  // 1000 x 1000 page: lines 4 pixels thick.
  Panel coarse = rect_panel(300, 300, 100, 100);
  coarse.shape = shape_mask_from_bytes(ByteMask(10, 10, 1), 300.0f, 300.0f, 10.0f, 10.0f);
  // Cells of 10 pixels are larger than the line: whole edge cells, no more.
  Image out = draw_debug_overlay(white(1000, 1000), std::vector{coarse});
  EXPECT_EQ(pixel(out, 300, 355), kRed);
  EXPECT_EQ(pixel(out, 309, 355), kRed);
  EXPECT_EQ(pixel(out, 310, 355), kWhite);
  EXPECT_EQ(pixel(out, 299, 355), kWhite);

  // One-pixel cells get 4-pixel squares that stick out by 1.5 on every side.
  Panel fine = rect_panel(300, 300, 100, 100);
  fine.shape = shape_mask_from_bytes(ByteMask(100, 100, 1), 300.0f, 300.0f, 1.0f, 1.0f);
  out = draw_debug_overlay(white(1000, 1000), std::vector{fine});
  EXPECT_EQ(pixel(out, 297, 355), kWhite);
  EXPECT_EQ(pixel(out, 298, 355), kRed);
  EXPECT_EQ(pixel(out, 301, 355), kRed);
  EXPECT_EQ(pixel(out, 302, 355), kWhite);
  EXPECT_EQ(pixel(out, 380, 380), kWhite);  // inside the shape

  // A clear corner: the outline follows the cells, not the rectangle.
  ByteMask notched(10, 10, 1);
  for (size_t r = 0; r < 5; ++r)
    for (size_t c = 5; c < 10; ++c) notched.at(c, r) = 0;
  coarse.shape = shape_mask_from_bytes(notched, 300.0f, 300.0f, 10.0f, 10.0f);
  out = draw_debug_overlay(white(1000, 1000), std::vector{coarse});
  EXPECT_EQ(pixel(out, 395, 305), kWhite);  // the rectangle's corner is not drawn
  EXPECT_EQ(pixel(out, 395, 355), kRed);    // the notch's lower edge is
}

}  // namespace
}  // namespace qc
