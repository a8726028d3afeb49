/*
 * Checks that cutting a rectangle out of a JPEG during decoding gives byte for byte what cropping
 * a full decode gives. A synthetic picture is compressed by the project's encoder or by
 * ImageMagick in several samplings, and each rectangle is then read both from the bytes in memory
 * and through the file loader. The other tests cover what a region decode does not deliver itself:
 * another format, a rectangle outside the image, and files that cannot be read, where result or
 * error text must match the full decode.
 */
#include "image/jpeg_region.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/encode.h"
#include "image/image_test_support.h"

namespace qc {
namespace {

using test::ScratchDir;

// Odd sizes so that the last iMCU row and column are partial; colour that changes from pixel to
// pixel so that every chroma sample and its upsampling count.
Image busy_picture(uint32_t width, uint32_t height) {
  Image image = make_image(width, height, PixelLayout::Rgb);
  // The fixed seed gives the same picture on every run.
  uint32_t state = 7;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.row(y) + size_t{x} * 3;
      state = state * 1664525u + 1013904223u;
      // The top four bits add noise of 0 to 15, and the cast keeps the sum modulo 256.
      p[0] = static_cast<uint8_t>(x * 3 + (state >> 28));
      // Stripes seven pixels wide drift against the 8-pixel blocks: at y = 0, x = 6 gives 0 and x
      // = 7 gives 90.
      p[1] = static_cast<uint8_t>(y * 2 + ((x / 7) % 2) * 90);
      p[2] = static_cast<uint8_t>((x ^ y) * 5 + (state >> 26));
    }
  }
  return image;
}

// With iMCUs of 16 pixels, 203 = 12 * 16 + 11 and 157 = 9 * 16 + 13.
constexpr uint32_t kWidth = 203, kHeight = 157;

// The rectangles every file is cut to: corners, edges, single pixels, odd offsets and sizes, the
// whole image and rectangles reaching past it.
const PixelRect kRects[] = {
    {0, 0, kWidth, kHeight}, {1, 1, 1, 1},     {17, 9, 50, 33},         {31, 15, 33, 17},
    {100, 0, 3, kHeight},    {0, 80, kWidth, 1}, {kWidth - 5, kHeight - 3, 10, 10},
    {15, 15, 2, 2},          {16, 16, 16, 16}, {0, 150, 500, 500},      {202, 0, 1, 1},
};

struct Made {
  std::string name;
  std::string convert_options;  // ImageMagick; empty: our own encoder
  bool grey = false;
  // GoogleTest finds this by argument-dependent lookup and shows the name when a case fails.
  friend void PrintTo(const Made& made, std::ostream* out) { *out << made.name; }
};

class JpegRegion : public ::testing::TestWithParam<Made> {};

TEST_P(JpegRegion, EqualsTheCropOfTheFullDecode) {
  const Made& made = GetParam();
  ScratchDir dir;
  const Image picture = busy_picture(kWidth, kHeight);
  const std::filesystem::path file = dir / "page.jpg";
  if (made.convert_options.empty()) {
    ASSERT_TRUE(write_jpeg_file(made.grey ? to_grey(picture) : picture, file, 85));
  } else {
    test::write_pnm(dir / "page.ppm", picture);
    std::vector<std::string> args = {(dir / "page.ppm").string()};
    std::istringstream options(made.convert_options);
    // Splits at white space, so an option value cannot itself contain a blank.
    for (std::string option; options >> option;) args.push_back(option);
    args.insert(args.end(), {"-quality", "85", file.string()});
    test::run_ok("convert", args);
  }
  // JPEG is lossy, so the reference is the full decode of the same file, not the picture it was
  // made from.
  const Result<Image> full = load_page_image(file);
  ASSERT_TRUE(full);
  const std::vector<uint8_t> bytes = test::read_bytes(file);
  for (const PixelRect& rect : kRects) {
    SCOPED_TRACE(fmt::format("{} {},{} {}x{}", made.name, rect.x, rect.y, rect.w, rect.h));
    // Clamps as the region decoder must: {198, 154, 10, 10} leaves 5 x 3 pixels.
    const Image expected = crop(*full, rect);
    const std::optional<Image> region = decode_jpeg_region(bytes, rect);
    // An empty result would mean the file is left to the full decoder, which none of these
    // samplings may cause.
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->width, expected.width);
    EXPECT_EQ(region->height, expected.height);
    EXPECT_EQ(region->layout, expected.layout);
    EXPECT_TRUE(region->pixels == expected.pixels);
    const Result<Image> loaded = load_page_image_region(file, rect);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->pixels == expected.pixels);
  }
}

// The grey flag counts only without convert options, so im_grey leaves it unset and ImageMagick
// does the conversion.
INSTANTIATE_TEST_SUITE_P(
    Samplings, JpegRegion,
    ::testing::Values(Made{"ours_420", ""}, Made{"ours_grey", "", true},
                      Made{"im_420", "-sampling-factor 2x2"}, Made{"im_422", "-sampling-factor 2x1"},
                      Made{"im_444", "-sampling-factor 1x1"}, Made{"im_440", "-sampling-factor 1x2"},
                      Made{"im_411", "-sampling-factor 4x1"},
                      Made{"im_grey", "-colorspace Gray"},
                      Made{"im_progressive_420", "-sampling-factor 2x2 -interlace JPEG"},
                      Made{"im_restarts_420", "-sampling-factor 2x2 -define jpeg:restart-interval=1"}),
    [](const auto& info) { return info.param.name; });

TEST(LoadPageImageRegion, OtherFormatsAndEmptyRectanglesCropTheFullDecode) {
  ScratchDir dir;
  const Image picture = busy_picture(41, 23);
  test::write_pnm(dir / "page.ppm", picture);
  test::run_ok("convert", {(dir / "page.ppm").string(), (dir / "page.png").string()});
  // Reaches past the bottom of the 41 x 23 picture, so 20 x 20 pixels remain.
  const PixelRect rect{5, 3, 20, 30};
  const Result<Image> png = load_page_image_region(dir / "page.png", rect);
  ASSERT_TRUE(png);
  // PNG is lossless, so the source picture itself can serve as reference.
  EXPECT_TRUE(png->pixels == crop(picture, rect).pixels);
  ASSERT_TRUE(write_jpeg_file(picture, dir / "page.jpg", 90));
  // Column 60 lies beyond the width of 41; the region decoder returns nothing, yet the loader must
  // give an empty image, not an error.
  const Result<Image> empty = load_page_image_region(dir / "page.jpg", {60, 0, 4, 4});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0u);
}

TEST(LoadPageImageRegion, ErrorsAreThoseOfTheFullDecode) {
  ScratchDir dir;
  ASSERT_TRUE(write_jpeg_file(busy_picture(64, 64), dir / "page.jpg", 90));
  std::vector<uint8_t> bytes = test::read_bytes(dir / "page.jpg");
  bytes.resize(bytes.size() * 2 / 3);  // cut inside the scan: the top rows are still there
  test::write_bytes(dir / "cut.jpg", bytes);
  for (const char* name : {"cut.jpg", "missing.jpg"}) {
    const Result<Image> full = load_page_image(dir / name);
    // The corner lies in rows that survive the cut, so success here would hide damage that the
    // full decode reports.
    const Result<Image> region = load_page_image_region(dir / name, {0, 0, 8, 8});
    ASSERT_FALSE(full);
    ASSERT_FALSE(region);
    EXPECT_EQ(region.error().text(), full.error().text()) << name;
  }
}

}  // namespace
}  // namespace qc
