/*
 * Encodes small synthetic images, decodes the bytes again with decode_image and compares the
 * result with the source. JPEG is lossy, so its pixels are held to a mean difference, while PNG
 * has to give back the exact bytes. Some tests also write the result into a ScratchDir and run
 * ImageMagick's identify or convert on it, so the encoders are not judged by this project's
 * decoder alone. Those tests need the ImageMagick tools to be present.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "image/image_test_support.h"

namespace qc {
namespace {

using test::difference;
using test::read_bytes;
using test::ScratchDir;

// Smooth content, which JPEG keeps close to the original.
Image gradient(uint32_t width, uint32_t height, PixelLayout layout) {
  Image image = make_image(width, height, layout);
  // Channel 0 rises with x and channel 1 with y, so in GreyAlpha the alpha varies down the image.
  // At width 67 the last column gets 66 * 255 / 67 = 251.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (size_t c = 0; c < image.channels(); ++c)
        image.row(y)[x * image.channels() + c] =
            static_cast<uint8_t>(c == 0 ? x * 255 / width : c == 1 ? y * 255 / height : (x + y) * 127 / (width + height));
  return image;
}

// Expects bytes that start with the two-byte start-of-image marker, which it steps over unchecked.
// Data that ends before a frame header counts as not baseline.
bool is_baseline_jpeg(const std::vector<uint8_t>& bytes) {
  // Walk the marker segments up to the first frame header: SOF0 is baseline, SOF2 progressive.
  for (size_t i = 2; i + 4 <= bytes.size();) {
    if (bytes[i] != 0xFF) return false;
    const uint8_t marker = bytes[i + 1];
    if (marker == 0xC0) return true;
    // C4, C8 and CC lie in the range of the frame headers but are not frame headers, so the walk
    // steps over them.
    if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return false;
    // The big-endian length counts its own two bytes but not the marker's, hence the extra 2:
    // length bytes 00 10 mean 16, a step of 18.
    i += 2 + (size_t{bytes[i + 2]} << 8 | bytes[i + 3]);
  }
  return false;
}

TEST(Encode, JpegRoundTripKeepsLayoutAndContent) {
  for (PixelLayout layout : {PixelLayout::Grey, PixelLayout::Rgb}) {
    // Neither side is a multiple of 8 or 16, so the blocks at the right and bottom edges are only
    // partly filled.
    const Image image = gradient(67, 41, layout);
    Result<std::vector<uint8_t>> jpeg = encode_jpeg(image, 95);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(jpeg) << jpeg.error().text();
    EXPECT_TRUE(is_baseline_jpeg(*jpeg));
    Result<Image> back = decode_image(*jpeg, "");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->layout, layout);
    EXPECT_EQ(back->width, 67u);
    EXPECT_EQ(back->height, 41u);
    EXPECT_LT(difference(*back, image).mean, 2.0);
  }
}

TEST(Encode, JpegTakesAlphaLayoutsAsTheirColour) {
  Result<std::vector<uint8_t>> jpeg = encode_jpeg(gradient(8, 8, PixelLayout::Rgba), 90);
  ASSERT_TRUE(jpeg) << jpeg.error().text();
  EXPECT_EQ(decode_image(*jpeg, "")->layout, PixelLayout::Rgb);
  jpeg = encode_jpeg(gradient(8, 8, PixelLayout::GreyAlpha), 90);
  ASSERT_TRUE(jpeg) << jpeg.error().text();
  EXPECT_EQ(decode_image(*jpeg, "")->layout, PixelLayout::Grey);
}

TEST(Encode, JpegQualityRange) {
  const Image image = gradient(16, 16, PixelLayout::Grey);
  EXPECT_TRUE(encode_jpeg(image, 30));
  EXPECT_TRUE(encode_jpeg(image, 100));
  EXPECT_FALSE(encode_jpeg(image, 29));
  EXPECT_FALSE(encode_jpeg(image, 101));
  // Higher quality keeps more: the file grows.
  EXPECT_LT(encode_jpeg(image, 30)->size(), encode_jpeg(image, 100)->size());
}

// The width passes encode_jpeg's own checks, so the failure comes from tjCompress2 and drops the
// thread's encoder handle. The second call, on the same thread, has to make a new one.
TEST(Encode, JpegFailureLeavesTheEncoderUsable) {
  // JPEG cannot hold a line of 70000 pixels.
  EXPECT_FALSE(encode_jpeg(make_image(70000, 1, PixelLayout::Grey, 128), 90));
  Result<std::vector<uint8_t>> jpeg = encode_jpeg(gradient(16, 16, PixelLayout::Rgb), 90);
  ASSERT_TRUE(jpeg) << jpeg.error().text();
  EXPECT_TRUE(decode_image(*jpeg, ""));
}

TEST(Encode, JpegFileIsReadByImageMagick) {
  ScratchDir dir;
  const auto path = dir / "page0001.jpg";
  ASSERT_TRUE(write_jpeg_file(gradient(30, 20, PixelLayout::Rgb), path, 75));
  ASSERT_TRUE(write_jpeg_file(gradient(31, 21, PixelLayout::Rgb), path, 75));  // replaces the file
  // 31x21 rather than 30x20 shows that the second write is the one on disk.
  EXPECT_EQ(test::run_ok("identify", {"-format", "%m %wx%h %[jpeg:colorspace]", path.string()}),
            "JPEG 31x21 2");
}

TEST(Encode, JpegFileErrorsAreTheSystems) {
  ScratchDir dir;
  // The image and quality are valid, so encoding succeeds and the error comes from writing into a
  // missing directory.
  Status status = write_jpeg_file(gradient(4, 4, PixelLayout::Grey), dir / "no" / "page.jpg", 75);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "No such file or directory");
}

TEST(Encode, GreyPngRoundTripIsExact) {
  ScratchDir dir;
  // Noise has no runs at all: the worst case for the size of the compressed data.
  Image noise = make_image(700, 500, PixelLayout::Grey);
  uint32_t state = 1;
  // The unsigned state wraps modulo 2^32 and its top byte becomes the pixel; the first is
  // 1015568748 >> 24 = 60.
  for (uint8_t& v : noise.pixels) v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  // In the 1x1 image the first row is also the last, so the only pixel goes in with Z_FINISH.
  for (Image image : {gradient(37, 23, PixelLayout::Grey), gradient(1000, 700, PixelLayout::Grey),
                      make_image(1, 1, PixelLayout::Grey, 9), noise}) {
    Result<std::vector<uint8_t>> png = encode_grey_png(image);
    ASSERT_TRUE(png) << png.error().text();
    ASSERT_GE(png->size(), 8u);
    EXPECT_EQ(std::string(png->begin(), png->begin() + 8), "\x89PNG\r\n\x1A\n");
    Result<Image> back = decode_image(*png, "");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->layout, PixelLayout::Grey);
    EXPECT_EQ(back->pixels, image.pixels);
    // ImageMagick reads the same pixels (it checks every chunk's checksum on the way).
    test::write_bytes(dir / "page.png", *png);
    test::run_ok("convert", {(dir / "page.png").string(), (dir / "page.pgm").string()});
    EXPECT_EQ(test::read_pnm(dir / "page.pgm").pixels, image.pixels);
  }
}

TEST(Encode, GreyPngDeclaresAResolutionOnlyWhenGivenOne) {
  ScratchDir dir;
  const Image image = gradient(300, 200, PixelLayout::Grey);
  const std::vector<uint8_t> plain = encode_grey_png(image).value();
  // IHDR takes 4 bytes of length, 4 of type, 13 of data and 4 of checksum.
  constexpr size_t kAfterHeader = 8 + 25;  // signature, then the IHDR chunk
  struct Case {
    float ppi;
    uint32_t per_metre;
    const char* identified;  // what ImageMagick reads back, in whole pixels per inch
  };
  // 300 / 0.0254 = 11811.02 rounds down and 274.8466 / 0.0254 = 10820.73 rounds up, so both
  // directions are covered.
  for (const Case& c : {Case{300, 11811, "300 300 PixelsPerCentimeter"},
                        Case{274.8466f, 10821, "275 275 PixelsPerCentimeter"}}) {
    const std::vector<uint8_t> png = encode_grey_png(image, c.ppi).value();
    // The same file with one pHYs chunk after the header: 9 bytes of data, both axes alike, in metres.
    ASSERT_EQ(png.size(), plain.size() + 21);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kAfterHeader, png.begin()));
    EXPECT_TRUE(std::equal(plain.begin() + kAfterHeader, plain.end(), png.begin() + kAfterHeader + 21));
    // PNG stores integers big-endian: 11811 is 0x2E23, giving 0, 0, 0x2E, 0x23.
    const uint8_t m[4] = {static_cast<uint8_t>(c.per_metre >> 24), static_cast<uint8_t>(c.per_metre >> 16),
                          static_cast<uint8_t>(c.per_metre >> 8), static_cast<uint8_t>(c.per_metre)};
    // Length, type and data make 17 bytes; the remaining 4 of the chunk's 21 are its checksum,
    // left to ImageMagick.
    const std::vector<uint8_t> chunk(png.begin() + kAfterHeader, png.begin() + kAfterHeader + 17);
    EXPECT_EQ(chunk, (std::vector<uint8_t>{0, 0, 0, 9, 'p', 'H', 'Y', 's', m[0], m[1], m[2], m[3], m[0], m[1],
                                           m[2], m[3], 1}));
    EXPECT_EQ(decode_image(png, "")->pixels, image.pixels);
    test::write_bytes(dir / "page.png", png);
    EXPECT_EQ(
        test::run_ok("identify",
                     {"-format", "%[fx:round(resolution.x*2.54)] %[fx:round(resolution.y*2.54)] %U",
                      (dir / "page.png").string()}),
        c.identified);
  }
  // Zero and negative values fall below one pixel per metre, and NaN fails any comparison, so the
  // encoder skips pHYs and the bytes equal those of the default argument.
  for (float none : {0.0f, -300.0f, std::nanf("")}) EXPECT_EQ(encode_grey_png(image, none).value(), plain);
}

TEST(Encode, GreyPngOfAColourImageIsItsGrey) {
  const Image rgb = gradient(20, 10, PixelLayout::Rgb);
  Result<std::vector<uint8_t>> png = encode_grey_png(rgb);
  ASSERT_TRUE(png) << png.error().text();
  EXPECT_EQ(decode_image(*png, "")->pixels, to_grey(rgb).pixels);
}

}  // namespace
}  // namespace qc
