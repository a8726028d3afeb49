/*
 * Builds small PNG files byte by byte, intact or with one chosen fault, and checks what
 * decode_plain_png does with them. An intact file must give back the pixels it was made from, the
 * same ones libpng reads; a faulty or unsuitable one must give nothing. A file starts as an image
 * from varied, goes through filtered_rows, zlib and put_chunk inside png_file, and ends up in the
 * decoder. A further test takes its files from ImageMagick's convert, so that program must be
 * installed. The last checks go through decode_image, to show what becomes of files the fast path
 * turns down.
 */
#include "image/plain_png.h"

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/image.h"
#include "image/image_test_support.h"

namespace qc {
namespace {

using test::read_bytes;
using test::ScratchDir;
using test::write_pnm;

using Bytes = std::vector<uint8_t>;

// Big-endian, as PNG stores its lengths, sizes and checksums.
void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The checksum covers the type and the data but not the length, which is why both are gathered in
// one body first.
void put_chunk(Bytes& out, const std::string& type, const Bytes& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Ties go to a, then b, then c, and the decoder must break them alike. With a = 2, b = 5, c = 4, p
// is 3 and the distances are 1, 2 and 1, so a wins over c.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The rows of `image`, each behind its filter byte, filtered with filter (row mod 5).
Bytes filtered_rows(const Image& image) {
  Bytes out;
  // Neighbours are taken from the unfiltered image, since those are the values the decoder has
  // restored by the time it needs them. Outside the image they count as 0.
  const size_t bpp = image.channels(), stride = image.stride();
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t type = y % 5;
    out.push_back(type);
    const uint8_t* row = image.row(y);
    for (size_t i = 0; i < stride; ++i) {
      const int left = i >= bpp ? row[i - bpp] : 0, up = y > 0 ? image.row(y - 1)[i] : 0;
      const int corner = i >= bpp && y > 0 ? image.row(y - 1)[i - bpp] : 0;
      const int predicted = type == 1   ? left
                            : type == 2 ? up
                            : type == 3 ? (left + up) / 2
                            : type == 4 ? paeth(left, up, corner)
                                        : 0;
      // The difference wraps modulo 256: a sample of 3 predicted as 250 is stored as 9, and 9 +
      // 250 wraps back to 3.
      out.push_back(static_cast<uint8_t>(row[i] - predicted));
    }
  }
  return out;
}

// How a hand-made file departs from an intact plain PNG.
struct Damage {
  int depth = 8, colour = -1, interlace = 0;  // colour -1: the image's own
  std::string before_data;                    // a chunk type put before the image data
  bool bad_crc = false, bad_filter = false, trailing = false, short_rows = false, bad_adler = false;
  size_t cut = 0;  // bytes cut off the end
};

Bytes png_file(const Image& image, const Damage& damage = {}) {
  // Indexed by channel count: 1 is grey (0), 2 grey with alpha (4), 3 RGB (2), 4 RGBA (6).
  static constexpr int kColourType[] = {0, 0, 4, 2, 6};
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, image.width);
  put32(ihdr, image.height);
  const int colour = damage.colour >= 0 ? damage.colour : kColourType[image.channels()];
  for (int v : {damage.depth, colour, 0, 0, damage.interlace})
    ihdr.push_back(static_cast<uint8_t>(v));
  put_chunk(out, "IHDR", ihdr);
  // An ancillary chunk that changes no pixel, so even the intact file makes the decoder skip
  // something before the image data.
  put_chunk(out, "pHYs", Bytes(9, 1));
  if (!damage.before_data.empty()) put_chunk(out, damage.before_data, Bytes(6, 0));
  Bytes raw = filtered_rows(image);
  // Both row faults are made before compression, so the stream and its checksums stay valid and
  // only the rows themselves are wrong. Filter types end at 4.
  if (damage.bad_filter) raw[0] = 5;
  if (damage.short_rows) raw.pop_back();
  Bytes deflated(compressBound(static_cast<uLong>(raw.size())));
  uLongf size = deflated.size();
  EXPECT_EQ(compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  deflated.resize(size);
  // The stream's last byte belongs to its Adler-32 checksum, so this must come before the trailing
  // byte is added. The chunk checksums are computed later and still match.
  if (damage.bad_adler) deflated.back() ^= 1;
  if (damage.trailing) deflated.push_back(0);
  // Image data in chunks of 7 bytes, so that they must be joined.
  for (size_t at = 0; at < deflated.size(); at += 7) {
    const size_t end = std::min(deflated.size(), at + 7);
    put_chunk(
        out, "IDAT",
        Bytes(deflated.begin() + static_cast<long>(at), deflated.begin() + static_cast<long>(end)));
    // Spoils the stored checksum of the second IDAT chunk only.
    if (damage.bad_crc && at == 7) out.back() ^= 1;
  }
  put_chunk(out, "IEND", {});
  // IEND takes 12 bytes, so a cut of 20 also removes the last 8 of the final IDAT chunk.
  out.resize(out.size() - damage.cut);
  return out;
}

// Noise from a fixed seed, the same on every run; the unsigned arithmetic wraps by design, and the
// top byte is used because the low bits of such a generator repeat quickly.
Image varied(uint32_t w, uint32_t h, PixelLayout layout) {
  Image image = make_image(w, h, layout);
  uint32_t seed = 11;
  for (uint8_t& v : image.pixels) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return image;
}

// libpng's own reading of the file, in the layout given.
Image read_with_libpng(const Bytes& bytes, PixelLayout layout) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()), 0) << png.message;
  static constexpr png_uint_32 kFormat[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                            PNG_FORMAT_RGBA};
  // The format must be set between the two calls: the first reads the header, the second converts
  // to the format asked for. Row stride 0 means tightly packed rows, as the comparison of pixels
  // needs.
  png.format = kFormat[channel_count(layout)];
  Image image = make_image(png.width, png.height, layout);
  EXPECT_NE(png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr), 0)
      << png.message;
  return image;
}

const auto kAdmitAll = [](uint32_t, uint32_t) { return true; };

// Eleven rows use each filter at least twice. At width 1 no byte has a left neighbour, which tests
// the edge case alone.
TEST(PlainPng, DecodesEveryLayoutAndFilterAsLibpng) {
  for (const PixelLayout layout :
       {PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb, PixelLayout::Rgba}) {
    for (const uint32_t width : {1u, 6u, 37u}) {
      const Image image = varied(width, 11, layout);
      const Bytes file = png_file(image);
      const std::optional<Image> plain = decode_plain_png(file, kAdmitAll);
      ASSERT_TRUE(plain) << static_cast<int>(layout) << " " << width;
      EXPECT_EQ(plain->layout, layout);
      EXPECT_EQ(plain->width, width);
      EXPECT_TRUE(plain->pixels == image.pixels);
      EXPECT_TRUE(plain->pixels == read_with_libpng(file, layout).pixels);
    }
  }
}

// Files of another encoder, with each of its filter choices (5: a choice per row).
TEST(PlainPng, ReadsImageMagicksFilters) {
  ScratchDir dir;
  const Image image = varied(203, 61, PixelLayout::Rgb);
  write_pnm(dir.path() / "in.ppm", image);
  for (int filter = 0; filter <= 5; ++filter) {
    const auto png = dir.path() / fmt::format("f{}.png", filter);
    // Colour type and depth are forced, so that the encoder cannot pick a form the fast path would
    // decline.
    const auto made = test::run_program(
        "convert", {(dir.path() / "in.ppm").string(), "-define",
                    fmt::format("png:compression-filter={}", filter), "-define", "png:color-type=2",
                    "-define", "png:bit-depth=8", png.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::optional<Image> plain = decode_plain_png(read_bytes(png), kAdmitAll);
    ASSERT_TRUE(plain) << filter;
    EXPECT_TRUE(plain->pixels == image.pixels) << filter;
  }
}

TEST(PlainPng, LeavesAnythingElseToLibpng) {
  const Image image = varied(9, 7, PixelLayout::Rgb);
  struct Case {
    const char* what;
    void (*damage)(Damage&);
  };
  const Case cases[] = {
      {"16-bit samples", [](Damage& d) { d.depth = 16; }},
      {"a palette", [](Damage& d) { d.colour = 3; }},
      {"interlaced", [](Damage& d) { d.interlace = 1; }},
      {"a transparency chunk", [](Damage& d) { d.before_data = "tRNS"; }},
      {"a critical chunk it does not know", [](Damage& d) { d.before_data = "ABCD"; }},
      {"a checksum that does not match", [](Damage& d) { d.bad_crc = true; }},
      {"an undefined row filter", [](Damage& d) { d.bad_filter = true; }},
      {"data past the end of the stream", [](Damage& d) { d.trailing = true; }},
      {"a row short", [](Damage& d) { d.short_rows = true; }},
      {"a stream checksum that does not match", [](Damage& d) { d.bad_adler = true; }},
      {"the end cut off inside the image data", [](Damage& d) { d.cut = 20; }},
  };
  for (const Case& c : cases) {
    // A fresh Damage for each case, so that one fault alone accounts for the refusal.
    Damage damage;
    c.damage(damage);
    EXPECT_FALSE(decode_plain_png(png_file(image, damage), kAdmitAll)) << c.what;
  }
  // The image has 9 x 7 = 63 pixels, so this limit just refuses it although the file is intact.
  EXPECT_FALSE(
      decode_plain_png(png_file(image), [](uint32_t w, uint32_t h) { return w * h < 63; }));
  // What libpng reads of a file left to it, the decoder gives all the same.
  Damage transparency, bad_crc;
  // The transparency chunk is valid PNG, so decode_image must succeed, now with an alpha channel;
  // the file with the bad checksum must fail there too.
  transparency.before_data = "tRNS";
  bad_crc.bad_crc = true;
  const Bytes transparent = png_file(image, transparency);
  const Result<Image> decoded = decode_image(transparent, "page.png");
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_TRUE(decoded->pixels == read_with_libpng(transparent, PixelLayout::Rgba).pixels);
  EXPECT_FALSE(decode_image(png_file(image, bad_crc), "page.png"));
}

}  // namespace
}  // namespace qc
