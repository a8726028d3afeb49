#include "ocr/ocr_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ocr/ocr_test_support.h"

namespace qc {
namespace {

using test::read_bytes;
using test::read_text;
using test::ToolDir;

// Black DejaVu Sans lettering on white, drawn by ImageMagick and read back as raw samples.
Image render_lettering(const ToolDir& dir, uint32_t width, uint32_t height, const std::string& text,
                       PixelLayout layout = PixelLayout::Grey) {
  const std::string raw = (dir.path() / "page.raw").string();
  test::run_ok("convert",
               {"-size", std::to_string(width) + "x" + std::to_string(height), "xc:white", "-font",
                "DejaVu-Sans", "-pointsize", "40", "-annotate", "+20+80", text, "-depth", "8",
                (layout == PixelLayout::Rgb ? "rgb:" : "gray:") + raw});
  Image image{width, height, layout, read_bytes(dir / "page.raw")};
  EXPECT_EQ(image.pixels.size(), image.stride() * height);
  return image;
}

Image white_page(uint32_t width, uint32_t height) {
  return Image{width, height, PixelLayout::Grey, std::vector<uint8_t>(size_t{width} * height, 255)};
}

// For a height of 1000 the factor is 2800 / 1000 = 2.8. At 700 it would be 4 and is capped at 3;
// at 5000 it would be 0.56 and is raised to 1, so tall pages are not shrunk.
TEST(OcrEnlargement, AimsAtAboutTwentyEightHundredPixelsOfHeight) {
  EXPECT_FLOAT_EQ(ocr_enlargement(1000), 2.8f);
  EXPECT_EQ(ocr_enlargement(700), 3.0f);
  EXPECT_EQ(ocr_enlargement(100), 3.0f);
  EXPECT_EQ(ocr_enlargement(2800), 1.0f);
  EXPECT_EQ(ocr_enlargement(5000), 1.0f);
}

TEST(RunOcrPage, FindsRealWordsAtTheirBoxes) {
  ToolDir dir;
  for (PixelLayout layout : {PixelLayout::Grey, PixelLayout::Rgb}) {
    const Image page = render_lettering(dir, 800, 300, "HELLO WORLD", layout);
    const Result<std::vector<OcrWord>> words = run_ocr_page(page, "eng");
    ASSERT_TRUE(words.has_value()) << words.error().text();
    ASSERT_EQ(words->size(), 2u);
    // ImageMagick inks the line from (23, 49) to (312, 81); the gap between the words is about
    // 15 pixels wide from x = 147.
    const OcrWord& hello = (*words)[0];
    const OcrWord& world = (*words)[1];
    EXPECT_EQ(hello.text, "hello");
    EXPECT_EQ(world.text, "world");
    EXPECT_NEAR(hello.x, 23, 3);
    EXPECT_NEAR(hello.x + hello.w, 147, 4);
    EXPECT_NEAR(world.x, 163, 4);
    EXPECT_NEAR(world.x + world.w, 312, 3);
    for (const OcrWord& word : *words) {
      EXPECT_NEAR(word.y, 49, 3);
      EXPECT_NEAR(word.y + word.h, 81, 3);
    }
  }
}

TEST(RunOcrPage, DropsWhiteLetteringOnBlack) {
  ToolDir dir;
  Image page = render_lettering(dir, 800, 300, "HELLO WORLD");
  for (uint8_t& sample : page.pixels) sample = static_cast<uint8_t>(255 - sample);
  const Result<std::vector<OcrWord>> words = run_ocr_page(page, "eng");
  ASSERT_TRUE(words.has_value()) << words.error().text();
  EXPECT_TRUE(words->empty());
}

// A stand-in that records how it was started, keeps the image it was given and prints a table in
// pixels of that image (a 700-pixel page reaches it three times as large).
constexpr const char* kRecordingTesseract =
    "dir=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
    "printf '%s' \"$OMP_THREAD_LIMIT\" > \"$dir/threads\"\n"
    "cat > \"$dir/input.png\"\n"
    "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n'\n"
    "printf '5\\t1\\t1\\t1\\t3\\t1\\t30\\t60\\t150\\t45\\t91\\tsome-\\n'\n"
    "printf '5\\t1\\t1\\t1\\t4\\t1\\t30\\t120\\t150\\t45\\t90\\tthing\\r\\n'\n"
    "printf '5\\t1\\t2\\t1\\t1\\t1\\t300\\t300\\t90\\t30\\t95\\tand/or\\n'\n";

// Reads four bytes as a big-endian number. In a PNG the width starts at byte 16 and the height at
// byte 20, and at() throws if the data ends sooner.
uint32_t png_dimension(const std::string& png, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(png.at(offset + i));
  return value;
}

TEST(RunOcrPage, SendsAnEnlargedGreyPngAndScalesTheBoxesBack) {
  ToolDir dir;
  const std::string tool = dir.script("tesseract", kRecordingTesseract);
  const Result<std::vector<OcrWord>> words = run_ocr_page(white_page(500, 700), "jpn_vert+jpn", tool);
  ASSERT_TRUE(words.has_value()) << words.error().text();

  EXPECT_EQ(read_text(dir / "args"), "stdin\nstdout\n-l\njpn_vert+jpn\n--psm\n11\ntsv\n");
  EXPECT_EQ(read_text(dir / "threads"), "1");
  const std::string png = read_text(dir / "input.png");
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png_dimension(png, 16), 1500u);
  EXPECT_EQ(png_dimension(png, 20), 2100u);
  EXPECT_EQ(png[25], 0);  // colour type 0: grey
  // Declared at 300 pixels per inch (11811 a metre) on both axes, right after the header.
  EXPECT_EQ(png.substr(33, 17), std::string("\0\0\0\x09pHYs\0\0\x2e\x23\0\0\x2e\x23\x01", 17));

  // some- and thing share block and paragraph on consecutive lines, so both read "something";
  // and/or is split in two.
  ASSERT_EQ(words->size(), 4u);
  const std::vector<std::tuple<std::string, float, float, float, float>> expected = {
      {"something", 10, 20, 50, 15}, {"something", 10, 40, 50, 15}, {"and", 100, 100, 15, 10}, {"or", 120, 100, 10, 10}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [text, x, y, w, h] = expected[i];
    EXPECT_EQ((*words)[i].text, text);
    EXPECT_FLOAT_EQ((*words)[i].x, x);
    EXPECT_FLOAT_EQ((*words)[i].y, y);
    EXPECT_FLOAT_EQ((*words)[i].w, w);
    EXPECT_FLOAT_EQ((*words)[i].h, h);
  }
}

TEST(RunOcrPage, TallPagesAreSentAtTheirOwnSize) {
  ToolDir dir;
  const std::string tool = dir.script("tesseract", kRecordingTesseract);
  const Result<std::vector<OcrWord>> words = run_ocr_page(white_page(40, 2800), "eng", tool);
  ASSERT_TRUE(words.has_value()) << words.error().text();
  EXPECT_EQ(png_dimension(read_text(dir / "input.png"), 20), 2800u);
  ASSERT_EQ(words->size(), 2u);  // the third word lies outside the page
  EXPECT_EQ((*words)[0].x, 30.0f);
  EXPECT_EQ((*words)[0].w, 150.0f);
}

TEST(RunOcrPage, ATesseractThatStopsReadingEarlyIsJudgedByItsStatus) {
  ToolDir dir;
  // Noise compresses badly, so the PNG is far larger than a pipe's buffer.
  Image page = white_page(100, 2800);
  uint32_t state = 1;
  for (uint8_t& sample : page.pixels) sample = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  const std::string ok = dir.script("ok", "echo header");
  const Result<std::vector<OcrWord>> words = run_ocr_page(page, "eng", ok);
  ASSERT_TRUE(words.has_value()) << words.error().text();
  EXPECT_TRUE(words->empty());
  const std::string broken = dir.script("broken", "exit 1");
  const Result<std::vector<OcrWord>> failed = run_ocr_page(page, "eng", broken);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "tesseract failed on a page");
}

// No real page's word table comes near the cap; a broken Tesseract that goes on printing must not
// take the memory of the run.
TEST(RunOcrPage, ATesseractPrintingPastTheCapFailsThePage) {
  ToolDir dir;
  const std::string endless = dir.script("endless", "echo header; head -c 70000000 /dev/zero");
  const Result<std::vector<OcrWord>> failed = run_ocr_page(white_page(10, 10), "eng", endless);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "tesseract failed on a page");
}

TEST(RunOcrPage, WithoutTesseract) {
  ToolDir dir;
  const Result<std::vector<OcrWord>> words = run_ocr_page(white_page(10, 10), "eng", (dir.path() / "none").string());
  ASSERT_FALSE(words.has_value());
  EXPECT_EQ(words.error().messages(), (std::vector<std::string>{"running tesseract", "No such file or directory"}));
}

}  // namespace
}  // namespace qc
