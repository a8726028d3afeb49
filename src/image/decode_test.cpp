#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/image.h"
#include "image/image_test_support.h"

namespace qc {
namespace {

using test::difference;
using test::fixture;
using test::read_bytes;
using test::read_pnm;
using test::ScratchDir;
using test::write_bytes;
using test::write_pnm;

struct DecodeCase {
  const char* file;
  const char* reference;  // the picture it was made from
  PixelLayout layout;
  int max_error;  // 0 for the lossless formats
};

class DecodeFixture : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFixture, MatchesTheReferencePicture) {
  const DecodeCase& c = GetParam();
  Result<Image> image = load_page_image(fixture(c.file));
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 16u);
  EXPECT_EQ(image->height, 16u);
  ASSERT_EQ(image->layout, c.layout);
  const Image reference = read_pnm(fixture(c.reference));
  // Compare colour samples only; alpha is checked separately.
  Image colour = *image;
  if (image->channels() % 2 == 0) {  // drop the alpha sample of each pixel
    colour.layout = image->channels() == 2 ? PixelLayout::Grey : PixelLayout::Rgb;
    colour.pixels.clear();
    for (size_t i = 0; i < image->pixels.size(); ++i) {
      if ((i + 1) % image->channels() != 0) colour.pixels.push_back(image->pixels[i]);
    }
  }
  EXPECT_LE(difference(colour, reference).max, c.max_error);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFixture,
    ::testing::Values(DecodeCase{"pattern.png", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"pattern.gif", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"anim.gif", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"pattern.bmp", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"rle8.bmp", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"cmyk16.tif", "pattern.ppm", PixelLayout::Rgb, 1},
                      DecodeCase{"cmyk16-tiled.tif", "pattern.ppm", PixelLayout::Rgb, 1},
                      DecodeCase{"float.tif", "pattern.ppm", PixelLayout::Rgb, 1},
                      DecodeCase{"float-planes.tif", "pattern.ppm", PixelLayout::Rgb, 1},
                      DecodeCase{"grey-float.tif", "grey.pgm", PixelLayout::Grey, 1},
                      DecodeCase{"pattern.tif", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"pattern16.tif", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"tiled.tif", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"pattern.webp", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"rgba.png", "pattern.ppm", PixelLayout::Rgba, 0},
                      DecodeCase{"rgba.webp", "pattern.ppm", PixelLayout::Rgba, 0},
                      DecodeCase{"pattern.jpg", "pattern.ppm", PixelLayout::Rgb, 20},
                      DecodeCase{"cmyk.jpg", "pattern.ppm", PixelLayout::Rgb, 24},
                      DecodeCase{"sampling3x1.jpg", "sampling3x1.ppm", PixelLayout::Rgb, 4},
                      DecodeCase{"grey.png", "grey.pgm", PixelLayout::Grey, 0},
                      DecodeCase{"grey16.png", "grey.pgm", PixelLayout::Grey, 0},
                      DecodeCase{"grey16-nogamma.png", "grey.pgm", PixelLayout::Grey, 0},
                      DecodeCase{"palette.png", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"interlaced.png", "pattern.ppm", PixelLayout::Rgb, 0},
                      DecodeCase{"grey.tif", "grey.pgm", PixelLayout::Grey, 0},
                      DecodeCase{"ga.png", "grey.pgm", PixelLayout::GreyAlpha, 0},
                      DecodeCase{"grey.jpg", "grey.pgm", PixelLayout::Grey, 8}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Decode, AlphaIsKept) {
  for (const char* file : {"rgba.png", "rgba.webp", "ga.png"}) {
    Result<Image> image = load_page_image(fixture(file));
    ASSERT_TRUE(image) << image.error().text();
    const size_t alpha = image->channels() - 1;
    EXPECT_NEAR(image->pixels[alpha], 128, 1) << file;
  }
}

TEST(Decode, BilevelImagesBecomeBlackAndWhiteGrey) {
  const Image grey = read_pnm(fixture("grey.pgm"));
  for (const char* file : {"bilevel.tif", "bilevel.png"}) {
    Result<Image> image = load_page_image(fixture(file));
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(image->layout, PixelLayout::Grey) << file;
    for (size_t i = 0; i < grey.pixels.size(); ++i)
      ASSERT_EQ(image->pixels[i], grey.pixels[i] > 127 ? 255 : 0) << file << " " << i;
  }
}

uint16_t le16_at(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t le32_at(const std::vector<uint8_t>& b, size_t at) { return le16_at(b, at) | uint32_t{le16_at(b, at + 2)} << 16; }
void put_le(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP with a 40-byte header and a table of 2^bits colours (colour i is (16 i, 255 - 16 i, 8 i)).
std::vector<uint8_t> bmp_file(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                              const std::vector<uint8_t>& data) {
  const uint32_t colours = 1u << bits;
  std::vector<uint8_t> b(54 + 4 * colours);
  b[0] = 'B', b[1] = 'M';
  put_le(b, 10, static_cast<uint32_t>(b.size()), 4);
  put_le(b, 14, 40, 4);
  put_le(b, 18, static_cast<uint32_t>(width), 4);
  put_le(b, 22, static_cast<uint32_t>(height), 4);
  put_le(b, 26, 1, 2);
  put_le(b, 28, bits, 2);
  put_le(b, 30, compression, 4);
  put_le(b, 34, static_cast<uint32_t>(data.size()), 4);
  for (uint32_t i = 0; i < colours; ++i) {
    b[54 + 4 * i] = static_cast<uint8_t>(8 * i);  // blue, green, red
    b[55 + 4 * i] = static_cast<uint8_t>(255 - 16 * i);
    b[56 + 4 * i] = static_cast<uint8_t>(16 * i);
  }
  put_le(b, 2, static_cast<uint32_t>(b.size() + data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// pattern.bmp stored top row first, as its negative height says.
std::vector<uint8_t> top_down_pattern_bmp() {
  std::vector<uint8_t> b = read_bytes(fixture("pattern.bmp"));
  const size_t offset = le32_at(b, 10), height = le32_at(b, 22), row = (le32_at(b, 18) * 3 + 3) / 4 * 4;
  for (size_t y = 0; y < height / 2; ++y) {
    std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(offset + y * row),
                     b.begin() + static_cast<std::ptrdiff_t>(offset + (y + 1) * row),
                     b.begin() + static_cast<std::ptrdiff_t>(offset + (height - 1 - y) * row));
  }
  put_le(b, 22, static_cast<uint32_t>(-static_cast<int32_t>(height)), 4);
  return b;
}

// The picture a BMP of bmp_file's colour table holds: one palette index a pixel, top row first.
Image palette_picture(uint32_t width, const std::vector<uint8_t>& indices) {
  Image image = make_image(width, static_cast<uint32_t>(indices.size() / width), PixelLayout::Rgb);
  for (size_t i = 0; i < indices.size(); ++i) {
    image.pixels[3 * i] = static_cast<uint8_t>(16 * indices[i]);
    image.pixels[3 * i + 1] = static_cast<uint8_t>(255 - 16 * indices[i]);
    image.pixels[3 * i + 2] = static_cast<uint8_t>(8 * indices[i]);
  }
  return image;
}

// The forms and codes of BMP that stb_image does not read, spelt out byte by byte, with the pixels
// worked out by hand from the codes. Pixels that no code sets (after an early end of line or of
// the picture, or skipped by a move) take the first colour of the table.
TEST(Decode, BmpFormsStbImageDoesNotReadDecodeAsTheirCodesSay) {
  ScratchDir dir;
  constexpr uint32_t kRle8 = 1, kRle4 = 2;
  const std::vector<std::tuple<std::string, std::vector<uint8_t>, Image>> cases = {
      {"top-down.bmp", top_down_pattern_bmp(), read_pnm(fixture("pattern.ppm"))},
      // Bottom row: a literal run of three colours, a run of four; then a run, a move right by
      // three, a run; then a run and the end of the picture, which leaves the rest unset.
      {"rle4.bmp",
       bmp_file(7, 3, 4, kRle4, {0, 3, 0x34, 0x50, 4, 0x67, 0, 0, 2, 0x89, 0, 2, 3, 0, 2, 0xAB, 0, 0, 3, 0xCD, 0, 1}),
       palette_picture(7, {12, 13, 12, 0, 0, 0, 0,  //
                           8, 9, 0, 0, 0, 10, 11,   //
                           3, 4, 5, 6, 7, 6, 7})},
      // A literal run of odd length, a row ended early, a row skipped, a move up and right.
      {"rle8.bmp",
       bmp_file(6, 5, 8, kRle8, {0, 5, 1, 2, 3, 4, 5, 0, 1, 6, 0, 0, 2, 7, 0, 0, 0, 0, 0, 2, 2, 1, 2, 8, 0, 1}),
       palette_picture(6, {0, 0, 8, 8, 0, 0,  //
                           0, 0, 0, 0, 0, 0,  //
                           0, 0, 0, 0, 0, 0,  //
                           7, 7, 0, 0, 0, 0,  //
                           1, 2, 3, 4, 5, 6})},
      {"rle8-top-down.bmp", bmp_file(4, -2, 8, kRle8, {4, 9, 0, 0, 2, 10, 2, 11, 0, 1}),
       palette_picture(4, {9, 9, 9, 9,  //
                           10, 10, 11, 11})},
  };
  for (const auto& [name, bytes, expected] : cases) {
    write_bytes(dir / name, bytes);
    Result<Image> image = load_page_image(dir / name);
    ASSERT_TRUE(image) << name << ": " << image.error().text();
    ASSERT_EQ(image->layout, PixelLayout::Rgb) << name;
    EXPECT_EQ(image->width, expected.width) << name;
    EXPECT_EQ(image->pixels, expected.pixels) << name;
  }
}

TEST(Decode, ContentDecidesOverTheExtension) {
  ScratchDir dir;
  write_bytes(dir / "page.png", read_bytes(fixture("pattern.jpg")));
  write_bytes(dir / "page.jpg", read_bytes(fixture("grey.png")));
  Result<Image> jpeg = load_page_image(dir / "page.png");
  ASSERT_TRUE(jpeg) << jpeg.error().text();
  EXPECT_EQ(jpeg->layout, PixelLayout::Rgb);
  EXPECT_LE(difference(*jpeg, read_pnm(fixture("pattern.ppm"))).max, 20);
  Result<Image> png = load_page_image(dir / "page.jpg");
  ASSERT_TRUE(png) << png.error().text();
  EXPECT_EQ(png->pixels, read_pnm(fixture("grey.pgm")).pixels);
}

TEST(Decode, OpenErrorsComeBackUnchanged) {
  ScratchDir dir;
  Result<Image> missing = load_page_image(dir / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");
  Result<Image> folder = load_page_image(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory");
}

std::vector<uint8_t> truncated(const char* file, double kept = 0.5) {
  std::vector<uint8_t> bytes = read_bytes(fixture(file));
  bytes.resize(static_cast<size_t>(double(bytes.size()) * kept));
  return bytes;
}

// The bytes of `file` with a 16-bit big-endian value written at `offset`.
std::vector<uint8_t> patched(const char* file, size_t offset, std::vector<uint8_t> value) {
  std::vector<uint8_t> bytes = read_bytes(fixture(file));
  std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

std::vector<uint8_t> jpeg_claiming(uint16_t width, uint16_t height, const char* file = "pattern.jpg") {
  std::vector<uint8_t> bytes = read_bytes(fixture(file));
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = height >> 8, bytes[i + 6] = height & 0xFF;
      bytes[i + 7] = width >> 8, bytes[i + 8] = width & 0xFF;
      break;
    }
  }
  return bytes;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG whose header is valid (checksum included) and claims 100000 x 100000 RGB pixels.
std::vector<uint8_t> png_claiming_huge_size() {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr = {'I', 'H', 'D', 'R'};
  put_be32(ihdr, 100000);
  put_be32(ihdr, 100000);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  put_be32(out, 13);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  put_be32(out, static_cast<uint32_t>(crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size()))));
  // A first data chunk, so that the decoder gets past the header and sees the size.
  std::vector<uint8_t> idat = {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0x00};
  put_be32(out, 4);
  out.insert(out.end(), idat.begin(), idat.end());
  put_be32(out, static_cast<uint32_t>(crc32(0, idat.data(), static_cast<uInt>(idat.size()))));
  return out;
}

// A little-endian TIFF with one IFD claiming `side` x `side` grey pixels in one tiny strip.
std::vector<uint8_t> tiff_claiming(uint32_t side, uint32_t compression = 1, uint32_t bits = 8) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const std::vector<std::array<uint32_t, 3>> tags = {
      {256, 4, side}, {257, 4, side}, {258, 3, bits}, {259, 3, compression}, {262, 3, 1},
      {273, 4, 200},  {277, 3, 1},    {278, 4, side}, {279, 4, 16}};
  le(static_cast<uint32_t>(tags.size()), 2);
  for (const auto& [tag, type, value] : tags) {
    le(tag, 2), le(type, 2), le(1, 4), le(value, 4);
  }
  le(0, 4);
  out.resize(216, 0);
  return out;
}

// A WebP of the given size whose header is valid; the image data is a few bytes of nothing.
std::vector<uint8_t> webp_claiming(uint32_t width, uint32_t height, bool lossless) {
  std::vector<uint8_t> chunk;
  if (lossless) {
    const uint32_t bits = (width - 1) | (height - 1) << 14;
    chunk = {0x2F, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
             static_cast<uint8_t>(bits >> 24)};
  } else {
    // A shown key frame with a first partition of 16 bytes, then the start code and the size.
    chunk = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
  }
  chunk.resize(64, 0);
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', static_cast<uint8_t>(lossless ? 'L' : ' ')};
  const auto put_le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put_le32(static_cast<uint32_t>(chunk.size()));
  out.insert(out.end(), chunk.begin(), chunk.end());
  const auto riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

// pattern.gif on a logical screen of `width` x `height`, padded to `size` bytes with a comment.
std::vector<uint8_t> gif_on_screen(uint16_t width, uint16_t height, size_t size) {
  std::vector<uint8_t> bytes = patched("pattern.gif", 6, {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                                          static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)});
  bytes.pop_back();  // the trailer
  while (bytes.size() + 4 < size) {
    const size_t n = std::min<size_t>(255, size - bytes.size() - 4);
    bytes.insert(bytes.end(), {0x21, 0xFE, static_cast<uint8_t>(n)});
    bytes.insert(bytes.end(), n, 'x');
    bytes.push_back(0);
  }
  bytes.push_back(0x3B);
  return bytes;
}

TEST(Decode, BadInputIsADecodingError) {
  ScratchDir dir;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"empty.png", {}},
      {"text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"unknown.dat", read_bytes(fixture("grey.pgm"))},
      {"pgm-named.gif", read_bytes(fixture("grey.pgm"))},  // no GIF decoder may take it for what it is
      {"cut.jpg", truncated("pattern.jpg")},
      {"cut.png", truncated("pattern.png")},
      {"cut.gif", truncated("pattern.gif")},
      {"cut.bmp", truncated("pattern.bmp")},
      {"cut.tif", truncated("pattern.tif")},
      {"cut.webp", truncated("pattern.webp")},
      {"cut90.jpg", truncated("pattern.jpg", 0.9)},
      {"cut90-sampling3x1.jpg", truncated("sampling3x1.jpg", 0.9)},
      {"cut90.gif", truncated("pattern.gif", 0.9)},
      {"cut90.bmp", truncated("pattern.bmp", 0.9)},
      {"cut90.webp", truncated("pattern.webp", 0.9)},
      {"cut-rle.bmp", truncated("rle8.bmp")},
      {"cut90-rle.bmp", truncated("rle8.bmp", 0.9)},
      {"cut-float.tif", truncated("float.tif")},
      {"cut-cmyk16-tiled.tif", truncated("cmyk16-tiled.tif", 0.8)},
      {"signature-only.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3}},
      {"huge.png", png_claiming_huge_size()},
      {"huge.jpg", jpeg_claiming(60000, 60000)},
      {"huge.gif", patched("pattern.gif", 6, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"huge.bmp", patched("pattern.bmp", 18, {0xA0, 0x86, 0x01, 0x00, 0xA0, 0x86, 0x01, 0x00})},
      {"huge.tif", tiff_claiming(100000)},
      {"cut-uncompressed.tif", tiff_claiming(10000)},
      {"zero.jpg", jpeg_claiming(0, 16)},
      // Within the pixel limit, but far more than the file's few hundred bytes can encode.
      {"huge-for-its-size.jpg", jpeg_claiming(16000, 16000)},
      {"huge-for-its-size.gif", patched("pattern.gif", 6, {0x80, 0x3E, 0x80, 0x3E})},
      // Beyond what LZW codes reach while their table is reset when full, as encoders do.
      {"huge-for-its-size-padded.gif", gif_on_screen(4000, 3000, 4000)},
      {"huge-for-its-size.tif", tiff_claiming(16384, COMPRESSION_ADOBE_DEFLATE)},
      {"huge-for-its-size-lzw.tif", tiff_claiming(8000, COMPRESSION_LZW)},
      {"huge-for-its-size-g4.tif", tiff_claiming(16384, COMPRESSION_CCITTFAX4, 1)},
      {"huge-for-its-size-lossless.webp", webp_claiming(16383, 16383, true)},
      {"huge-for-its-size-lossy.webp", webp_claiming(8000, 8000, false)},
      {"huge-for-its-size-rle.bmp", bmp_file(10000, 10000, 8, 1, {0, 1})},
  };
  for (const auto& [name, bytes] : cases) {
    write_bytes(dir / name, bytes);
    Result<Image> image = load_page_image(dir / name);
    EXPECT_FALSE(image) << name;
    if (image) continue;
    ASSERT_GE(image.error().messages().size(), 2u) << name << ": " << image.error().text();
    EXPECT_EQ(image.error().messages()[0], "decoding " + (dir / name).string()) << name;
    EXPECT_EQ(image.error().code(), ErrorCode::Other) << name;
    if (name.starts_with("huge")) {
      EXPECT_THAT(image.error().text(), ::testing::HasSubstr("too large"));
    }
    if (name.starts_with("cut")) {
      EXPECT_THAT(image.error().text(), ::testing::Not(::testing::HasSubstr("too large")));
    }
  }
}

// The most compact pages there are: blank ones, as ImageMagick writes them. The bounds against
// files claiming more pixels than they hold must leave them be.
TEST(Decode, BlankPagesAreNotTakenForBombs) {
  ScratchDir dir;
  constexpr uint32_t kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi
  write_pnm(dir / "blank.pgm", make_image(kWidth, kHeight, PixelLayout::Grey, 255));
  const std::string pbm = fmt::format("P4\n{} {}\n", kWidth, kHeight);
  std::vector<uint8_t> bilevel(pbm.begin(), pbm.end());
  bilevel.resize(bilevel.size() + (kWidth + 7) / 8 * kHeight, 0);
  write_bytes(dir / "blank.pbm", bilevel);
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"blank.pbm", "", "blank.gif"},
      {"blank.pbm", "-compress group4", "blank-g4.tif"},
      {"blank.pgm", "-compress zip", "blank-zip.tif"},
      {"blank.pgm", "-compress lzw", "blank-lzw.tif"},
      {"blank.pgm", "-define webp:lossless=true", "blank-lossless.webp"},
      {"blank.pgm", "-quality 10", "blank-lossy.webp"},
  };
  for (const auto& [source, options, name] : cases) {
    const auto path = dir / name;
    std::vector<std::string> args = {(dir / source).string()};
    std::istringstream words(options);
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back(path.string());
    test::run_ok("convert", args);
    Result<Image> image = load_page_image(path);
    ASSERT_TRUE(image) << name << ": " << image.error().text();
    EXPECT_EQ(image->width, kWidth) << name;
  }
}

TEST(Decode, JpegWithStrayBytesBetweenMarkersDecodesUnlessCut) {
  std::vector<uint8_t> bytes = read_bytes(fixture("pattern.jpg"));
  const PixelBuffer clean = decode_image(bytes, "").value().pixels;
  for (size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {  // before the scan
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i), {0x12, 0x34});
      break;
    }
  }
  Result<Image> stray = decode_image(bytes, "");
  ASSERT_TRUE(stray) << stray.error().text();
  EXPECT_EQ(stray->pixels, clean);
  bytes.resize(bytes.size() - 40);
  Result<Image> cut = decode_image(bytes, "");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "Premature end of JPEG file");
}

// sampling3x1.jpg with a Huffman table after its scan whose counts sum to more than a table holds.
// TurboJPEG's header reader stops at the scan and does not see it.
std::vector<uint8_t> odd_sampling_jpeg_with_bad_huffman_table() {
  std::vector<uint8_t> bytes = read_bytes(fixture("sampling3x1.jpg"));
  std::vector<uint8_t> table = {0xFF, 0xC4, 0x00, 0x13, 0x00};
  table.resize(table.size() + 16, 0x11);
  bytes.insert(bytes.end() - 2, table.begin(), table.end());
  return bytes;
}

// TurboJPEG's full decoder refuses the chroma samplings it has no name for; such files are read by
// libjpeg, never by stb_image, whose table builder writes past its arrays on a table like this one.
TEST(Decode, JpegsOfOddSamplingGoToLibjpeg) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"Bogus Huffman table definition", odd_sampling_jpeg_with_bad_huffman_table()},
      {"Premature end of JPEG file", truncated("sampling3x1.jpg", 0.9)},
      {"too large for its", jpeg_claiming(16000, 16000, "sampling3x1.jpg")},
  };
  for (const auto& [message, bytes] : cases) {
    Result<Image> image = decode_image(bytes, "");
    ASSERT_FALSE(image) << message;
    EXPECT_THAT(image.error().text(), ::testing::HasSubstr(message));
  }
}

// Memory running out while decoding is no fault of the file. Whether our own allocation fails or a
// library's, the error has the code OutOfMemory, in the library's own words where it reported it,
// and names the page.
TEST(DecodeDeathTest, MemoryRunningOutIsToldApartFromBadFiles) {
  if (!test::kCanCapAddressSpace) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
  ScratchDir dir;
  // Blank 6000 x 6000 progressive JPEGs: libjpeg holds every coefficient of a progressive file, 2
  // bytes a pixel, which it allocates after our pixels (1 byte a pixel in grey, 3 in colour).
  // ImageMagick's complaints go to the test's own standard error: a thread reading them would leave
  // this process a second malloc arena, whose reserved address space the capped child below could
  // fall back on when its own runs out.
  const auto make = [&](std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = "convert";
    spec.args = std::move(args);
    spec.working_dir = dir.path();
    spec.error = StreamMode::Inherit;
    ASSERT_EQ(test::run_program(std::move(spec)).status, 0) << "convert into " << dir.path();
  };
  make({"-size", "6000x6000", "xc:white", "-colorspace", "Gray", "-interlace", "JPEG", "grey.jpg"});
  make({"-size", "6000x6000", "xc:#fff0e0", "-sampling-factor", "3x1", "-interlace", "JPEG",
        "sampling3x1.jpg"});
  write_bytes(dir / "screen.gif", gif_on_screen(8000, 8000, 32000));  // stb_image allocates its pixels
  // A lossless WebP of fine detail: libwebp holds a whole frame of its own after our pixels.
  make({"-seed", "1", "-size", "1500x1500", "plasma:fractal", "-define", "webp:lossless=true",
        "busy.webp"});
  constexpr rlim_t kMiB = 1 << 20;
  const std::tuple<const char*, rlim_t, const char*> cases[] = {
      {"grey.jpg", 16 * kMiB, "out of memory"},  // our pixels
      {"grey.jpg", 64 * kMiB, "Insufficient memory \\(case 4\\)"},  // libjpeg's words, through TurboJPEG
      {"sampling3x1.jpg", 150 * kMiB, "Insufficient memory \\(case 4\\)"},  // libjpeg's own interface
      {"screen.gif", 64 * kMiB, "outofmem"},
      {"busy.webp", 16 * kMiB, "out of memory"},  // libwebp's status
  };
  for (const auto& [file, headroom, message] : cases) {
    const auto path = dir / file;
    EXPECT_EXIT(
        {
          test::cap_address_space(headroom);
          const Result<Image> image = load_page_image(path);
          if (image) _exit(1);
          std::fputs(image.error().text().c_str(), stderr);
          _exit(image.error().code() == ErrorCode::OutOfMemory ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), fmt::format("decoding {}: {}$", path.string(), message))
        << file << " with " << headroom / kMiB << " MiB to spare";
  }
}

TEST(Decode, PathInTheContextIsValidUtf8) {
  ScratchDir dir;
  const auto path = dir / "bad\xff.png";
  write_bytes(path, {'x'});
  Result<Image> image = load_page_image(path);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().messages()[0], "decoding " + dir.path().string() + "/bad\xEF\xBF\xBD.png");
}

TEST(Decode, ThreadsDecodeAtTheSameTime) {
  // Every worker of the program decodes pages; decoders must share no state between threads, and a
  // failure on one thread must not spoil the next image on another.
  const char* files[] = {"pattern.jpg", "grey.jpg", "pattern.png", "pattern.gif", "pattern.tif", "pattern.webp"};
  std::vector<PixelBuffer> expected;
  for (const char* f : files) expected.push_back(load_page_image(fixture(f)).value().pixels);
  const std::vector<uint8_t> broken = truncated("pattern.jpg");
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const size_t i = (t + round) % std::size(files);
        if (decode_image(broken, "")) ++mismatches;
        Result<Image> image = load_page_image(fixture(files[i]));
        if (!image || image->pixels != expected[i]) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Decode, DecodesFromMemoryWithTheHintAsFallback) {
  Result<Image> image = decode_image(read_bytes(fixture("pattern.webp")), "");
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->pixels, read_pnm(fixture("pattern.ppm")).pixels);
  Result<Image> unknown = decode_image(std::vector<uint8_t>{1, 2, 3}, "");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "unrecognised image format");
}

}  // namespace
}  // namespace qc
