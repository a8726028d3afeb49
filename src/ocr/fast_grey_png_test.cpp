/*
 * Round-trips grey images through the PNG encoder and the general decoder, and expects the same
 * layout, size and samples back.
 */
#include "ocr/fast_grey_png.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(FastGreyPng, DecodesBackToTheSamePixels) {
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{1, 1}, {37, 5}, {700, 500}}) {
    Image image{width, height, PixelLayout::Grey, std::vector<uint8_t>(size_t{width} * height)};
    uint32_t state = width;  // noise: the hardest case for the one-pass buffer
    // The product wraps modulo 2^32. The sample is the top byte because the low bits of such a
    // generator repeat after short periods.
    for (uint8_t& sample : image.pixels) sample = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    const Result<std::vector<uint8_t>> png = encode_grey_png_fast(image);
    ASSERT_TRUE(png.has_value()) << png.error().text();
    const Result<Image> decoded = decode_image(*png, "");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(decoded->layout, PixelLayout::Grey);
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    EXPECT_EQ(decoded->pixels, image.pixels);
  }
}

}  // namespace
}  // namespace qc
