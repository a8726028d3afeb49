#include <gtest/gtest.h>

#include <cstdlib>

#include "image/decode.h"
#include "image/image.h"
#include "image/image_test_support.h"

namespace qc {
namespace {

Image from_rows(uint32_t width, uint32_t height, PixelLayout layout, std::vector<uint8_t> pixels) {
  Image image{width, height, layout, std::move(pixels)};
  EXPECT_EQ(image.pixels.size(), image.stride() * height);
  return image;
}

TEST(Image, GreyUsesRec709Weights) {
  const Image rgb = from_rows(5, 1, PixelLayout::Rgb,
                              {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 10, 200, 30});
  // 0.2126, 0.7152 and 0.0722 of 255, rounded; the last is 0.2126*10 + 0.7152*200 + 0.0722*30.
  EXPECT_EQ(to_grey(rgb).pixels, (std::vector<uint8_t>{54, 182, 18, 255, 147}));
  const Image opaque = from_rows(1, 1, PixelLayout::Rgba, {0, 255, 0, 255});
  EXPECT_EQ(to_grey(opaque).pixels, (std::vector<uint8_t>{182}));
}

// The integer formula itself, for every row length up to a few blocks of pixels (the wide form
// does blocks, the rest pixel by pixel) and samples spread over the whole range, extremes included.
TEST(Image, GreyIsTheIntegerFormulaAtEveryLength) {
  uint32_t state = 12345;
  for (uint32_t width = 1; width <= 70; ++width) {
    std::vector<uint8_t> samples(size_t{width} * 3 * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      samples[i] = i % 7 == 0 ? 255 : i % 11 == 0 ? 0 : static_cast<uint8_t>(state >> 24);
    }
    const Image rgb = from_rows(width, 2, PixelLayout::Rgb, samples);
    std::vector<uint8_t> want(size_t{width} * 2);
    for (size_t i = 0; i < want.size(); ++i)
      want[i] = static_cast<uint8_t>((6966 * samples[3 * i] + 23436 * samples[3 * i + 1] +
                                      2366 * samples[3 * i + 2] + 16384) >> 15);
    ASSERT_EQ(to_grey(rgb).pixels, want) << width;
  }
}

// Alpha lays a pixel over white: (v a + 255 (255 - a) + 127) / 255 per sample, before the weights.
TEST(Image, AlphaIsLaidOverWhite) {
  const Image ga = from_rows(3, 1, PixelLayout::GreyAlpha, {9, 0, 200, 255, 0, 128});
  EXPECT_EQ(to_grey(ga).pixels, (std::vector<uint8_t>{255, 200, 127}));
  EXPECT_EQ(to_rgb(ga).pixels, (std::vector<uint8_t>{255, 255, 255, 200, 200, 200, 127, 127, 127}));
  const Image rgba = from_rows(2, 1, PixelLayout::Rgba, {0, 100, 200, 128, 0, 255, 0, 7});
  const Image rgb = to_rgb(rgba);
  EXPECT_EQ(rgb.layout, PixelLayout::Rgb);
  EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{127, 177, 227, 248, 255, 248}));
  // luma(248, 255, 248): the channels are laid over white first.
  EXPECT_EQ(to_grey(rgba).pixels[1], 253);
}

TEST(Image, RgbRepeatsGrey) {
  const Image grey = from_rows(2, 1, PixelLayout::Grey, {9, 200});
  EXPECT_EQ(to_rgb(grey).pixels, (std::vector<uint8_t>{9, 9, 9, 200, 200, 200}));
}

// A page drawn on a transparent background, as ImageMagick writes it, reads as ink on white paper.
TEST(Image, TransparentPngPageReadsAsWhitePaper) {
  test::ScratchDir dir;
  const std::string png = (dir / "page.png").string();
  test::run_ok("convert",
               {"-size", "40x30", "xc:none", "-fill", "black", "-draw", "rectangle 10,10 19,19",
                "-fill", "#00000080", "-draw", "rectangle 25,5 34,14", png});
  const Result<Image> page = load_page_image(png);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_TRUE(page->layout == PixelLayout::Rgba || page->layout == PixelLayout::GreyAlpha);
  const Image grey = to_grey(*page);
  EXPECT_EQ(grey.row(0)[0], 255);    // transparent background
  EXPECT_EQ(grey.row(15)[15], 0);    // opaque ink
  EXPECT_NEAR(grey.row(10)[30], 127, 1);  // half-transparent ink
  EXPECT_EQ(to_rgb(*page).row(0)[0], 255);
}

TEST(Image, CropIsClampedToTheImage) {
  const Image grey = from_rows(4, 3, PixelLayout::Grey, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
  const Image inside = crop(grey, {1, 1, 2, 2});
  EXPECT_EQ(inside.width, 2u);
  EXPECT_EQ(inside.pixels, (std::vector<uint8_t>{11, 12, 21, 22}));
  const Image overhang = crop(grey, {2, 1, 10, 10});
  EXPECT_EQ(overhang.width, 2u);
  EXPECT_EQ(overhang.height, 2u);
  EXPECT_EQ(overhang.pixels, (std::vector<uint8_t>{12, 13, 22, 23}));
  const Image outside = crop(grey, {9, 9, 2, 2});
  EXPECT_EQ(outside.width * outside.height, 0u);
}

TEST(Image, TurnClockwiseMovesTheTopRowToTheRightColumn) {
  // 3 x 2: rows (1 2 3) and (4 5 6) become the 2 x 3 rows (4 1), (5 2), (6 3).
  const Image grey = from_rows(3, 2, PixelLayout::Grey, {1, 2, 3, 4, 5, 6});
  const Image turned = rotate_cw(grey);
  EXPECT_EQ(turned.width, 2u);
  EXPECT_EQ(turned.height, 3u);
  EXPECT_EQ(turned.pixels, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
  // A large RGB image crosses the tile boundaries: (x, y) must land on (h - 1 - y, x).
  Image big = make_image(150, 70, PixelLayout::Rgb);
  for (uint32_t y = 0; y < big.height; ++y)
    for (uint32_t x = 0; x < big.width; ++x)
      for (uint32_t c = 0; c < 3; ++c) big.row(y)[x * 3 + c] = static_cast<uint8_t>(x * 7 + y * 3 + c);
  const Image t = rotate_cw(big);
  ASSERT_EQ(t.width, 70u);
  ASSERT_EQ(t.height, 150u);
  for (uint32_t y = 0; y < big.height; ++y)
    for (uint32_t x = 0; x < big.width; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        ASSERT_EQ(t.row(x)[(69 - y) * 3 + c], big.row(y)[x * 3 + c]) << x << "," << y;
}

}  // namespace
}  // namespace qc
