/*
 * Writes PDFs from synthetic JPEGs into a temporary folder and judges them in two ways: by the
 * exact bytes, offsets and object numbers in the file, and by what qpdf, pdfinfo, pdffonts, mutool
 * and pdftotext make of it. The helpers build pixels, turn them into JPEGs and read results back
 * for comparison. The expected numbers depend on one another: a longer object moves the offsets
 * after it, and an added object changes the references and the /Size that follow. The failure
 * tests at the end check the error text and what is left on disk.
 */
#include "output/pdf_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "base/base_test_support.h"
#include "output/output_test_support.h"
#include "output/render.h"

namespace qc {
namespace {

using test::CheckOutput;
using test::read_text;
using test::run_checker;
using test::write_text;
using ::testing::HasSubstr;
using ::testing::Not;

// Needs both a zero exit status and qpdf's own success sentence. A qpdf that is not installed
// gives status -1, so the test fails instead of being skipped.
void expect_qpdf_check_passes(const std::filesystem::path& path) {
  const CheckOutput check = run_checker("qpdf", {"--check", path.string()});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_THAT(check.output, HasSubstr("No syntax or stream encoding errors found"));
}

RenderSettings screen(uint32_t width, uint32_t height, bool colour = false) {
  RenderSettings s;
  s.width = width;
  s.height = height;
  s.colour = colour;
  return s;
}

// A page image with enough structure that a shifted or mangled rendering shows: a gradient, a
// dark block and, in colour, different channels.
std::vector<uint8_t> page_pixels(uint32_t w, uint32_t h, int channels) {
  // Starting the product with size_t keeps it from being worked out in 32 bits.
  std::vector<uint8_t> px(size_t{w} * h * channels);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // The block lies left of and above the centre, so a flipped or turned page shows. At 240 x
        // 320 it covers x 61 to 119 and y 107 to 159, as the comparisons are strict.
        const bool block = x > w / 4 && x < w / 2 && y > h / 3 && y < h / 2;
        // Channel 0 changes only with x; the others add a vertical ramp c times as steep, wrapping
        // at 256. At x = 120, y = 160 on a 240 x 320 page the channels are 127, 254 and 382 % 256
        // = 126, so swapped channels are noticed.
        const unsigned v = block ? 20 : (x * 255 / w + c * y * 255 / h) % 256;
        px[(size_t{y} * w + x) * channels + c] = static_cast<uint8_t>(v);
      }
  return px;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, int channels) {
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0, TurboJPEG allocates the output itself, which is why it is
  // copied and then released with tjFree. The pitch of 0 means rows without padding. 4:4:4
  // sampling keeps colour at full resolution.
  const int rc = tjCompress2(tj, px.data(), static_cast<int>(w), 0, static_cast<int>(h),
                             channels == 1 ? TJPF_GRAY : TJPF_RGB, &jpeg, &size,
                             channels == 1 ? TJSAMP_GRAY : TJSAMP_444, 95, 0);
  EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
  std::vector<uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

// Gives the reference pixels for a rendered page. Comparing with the decoded JPEG and not with the
// pixels before encoding keeps the loss of compression out of the result.
std::vector<uint8_t> decode(const std::vector<uint8_t>& jpeg, uint32_t w, uint32_t h, int channels) {
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> px(size_t{w} * h * channels);
  EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), px.data(), static_cast<int>(w), 0, static_cast<int>(h),
                          channels == 1 ? TJPF_GRAY : TJPF_RGB, 0),
            0);
  tjDestroy(tj);
  return px;
}

// A binary PNM (P5 or P6, maxval 255) as written by mutool: header fields, then the samples.
std::vector<uint8_t> read_pnm(const std::filesystem::path& path, uint32_t* w, uint32_t* h, int* channels) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned maxval = 0;
  in >> magic >> *w >> *h >> maxval;
  // Takes exactly the one whitespace byte that ends the header. Skipping whitespace in general
  // could swallow first samples that happen to have the value of a space or newline.
  in.get();
  *channels = magic == "P6" ? 3 : 1;
  std::vector<uint8_t> px(size_t{*w} * *h * *channels);
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  return px;
}

// A real grey JPEG grown to exactly `size` bytes by a comment segment after its start marker.
std::vector<uint8_t> jpeg_of_size(uint32_t w, uint32_t h, size_t size) {
  std::vector<uint8_t> jpeg = encode(std::vector<uint8_t>(size_t{w} * h, 128), w, h, 1);
  // The comment segment takes at least four bytes, two for its marker and two for its length, so
  // the target size must leave that much room.
  EXPECT_LE(jpeg.size() + 4, size);
  const size_t segment = size - jpeg.size();  // marker (2 bytes), length (2 bytes), comment
  // The length field is big-endian and counts itself but not the marker, hence segment - 2. A
  // segment of 660 bytes stores 658, as the bytes 0x02 0x92. Its 16 bits limit the segment to
  // 65537 bytes.
  std::vector<uint8_t> com = {0xFF, 0xFE, static_cast<uint8_t>((segment - 2) >> 8),
                              static_cast<uint8_t>(segment - 2)};
  com.resize(segment, ' ');
  jpeg.insert(jpeg.begin() + 2, com.begin(), com.end());
  return jpeg;
}

std::vector<uint8_t> grey_jpeg(uint32_t w, uint32_t h) { return encode(page_pixels(w, h, 1), w, h, 1); }

using PdfWriterTest = test::TempDirTest;

// ---- Numbers and texts -------------------------------------------------------------------------

TEST(FixedPoint, ExactValueTiesToEvenAndSign) {
  struct Case {
    float value;
    int decimals;
    const char* text;
  };
  // 0.125, 0.375 and 2.25 are exact in binary, so they are real ties and go to the even digit:
  // 0.12, 0.38 and 2.2. 2.35f is stored slightly below 2.35, so 2.3 is plain rounding and not a
  // tie. The largest float checks that all 39 digits before the point come out exactly.
  const Case cases[] = {
      {0.125f, 2, "0.12"},   {0.375f, 2, "0.38"},   {2.25f, 1, "2.2"},      {2.35f, 1, "2.3"},
      {-0.001f, 2, "-0.00"}, {-3.14159f, 2, "-3.14"}, {576.0f, 2, "576.00"}, {0.0f, 1, "0.0"},
      {1.005f, 2, "1.00"},  // 1.005f is just below 1.005
      {16777216.0f, 2, "16777216.00"}, {-1e-30f, 1, "-0.0"},
      {3.4028235e38f, 2, "340282346638528859811704183484516925440.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed_point(c.value, c.decimals), c.text) << c.value;
}

TEST(EscapePdfText, KeepsPrintableAsciiAndEscapesDelimiters) {
  // The literal is split because a hex escape takes every hex digit after it, and "b" and "e" are
  // hex digits. Both UTF-8 bytes of the first letter are dropped, with nothing put in their place.
  EXPECT_EQ(escape_pdf_text("\xC3\x9C" "ber (1)"), "ber \\(1\\)");
  EXPECT_EQ(escape_pdf_text("a\\b\tc\n"), "a\\\\bc");
  EXPECT_EQ(escape_pdf_text("\xE6\x97\xA5\xE6\x9C\xAC"), "");
}

// ---- The file ----------------------------------------------------------------------------------

TEST_F(PdfWriterTest, OnePageLayoutMatchesTheByteCounts) {
  // The image's size comes from the settings, so a small JPEG stands in for the 600 x 800 one.
  const std::vector<std::vector<uint8_t>> pages{jpeg_of_size(16, 16, 1000)};
  ASSERT_TRUE(write_pdf(path("a.pdf"), pages, {}, screen(600, 800), 167, "comic", std::nullopt));
  const std::string pdf = read_text(path("a.pdf"));
  // The total adds up as 1569 bytes up to the cross-reference table, 9 for its heading, 7 entries
  // of 20 bytes, and 67 for the trailer through the end marker.
  EXPECT_EQ(pdf.size(), 1785u);
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // Each offset is the one before it plus the length of that object: the header takes 15 bytes and
  // object 1 takes 49, so object 2 starts at 64. Changing the text of any object shifts the later
  // numbers, the table's position and the file size.
  const size_t offsets[] = {15, 64, 121, 178, 314, 400};
  // Objects count from 1, so object k + 1 starts at offsets[k]. The table must give that same
  // place in ten digits, such as 0000000064 for object 2.
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(pdf.substr(offsets[k], fmt::format("{} 0 obj\n", k + 1).size()), fmt::format("{} 0 obj\n", k + 1));
    EXPECT_THAT(pdf, HasSubstr(fmt::format("{:010} 00000 n \n", offsets[k])));
  }
  EXPECT_EQ(pdf.substr(15, 49), "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  // Points are pixels * 72 / ppi: 600 * 72 / 167 = 258.68 and 800 * 72 / 167 = 344.91. The same
  // two numbers scale the image in the content stream, so it fills the page.
  EXPECT_THAT(pdf, HasSubstr("/MediaBox [0 0 258.68 344.91] /Resources << /XObject << /Im0 6 0 R >> >> /Contents 5 0 R"));
  EXPECT_THAT(pdf, HasSubstr("<< /Length 36 >>\nstream\nq 258.68 0 0 344.91 0 0 cm /Im0 Do Q\nendstream"));
  EXPECT_THAT(pdf, HasSubstr("/Width 600 /Height 800 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
                             "/DCTDecode /Length 1000 >>"));
  // Seven entries for six objects, because the table begins with the entry for object 0.
  EXPECT_EQ(pdf.substr(1569, 13), "xref\n0 7\n0000");
  EXPECT_TRUE(pdf.ends_with("trailer\n<< /Size 7 /Root 1 0 R /Info 3 0 R >>\nstartxref\n1569\n%%EOF\n"));
  EXPECT_THAT(pdf, Not(HasSubstr("/Font")));
  EXPECT_THAT(pdf, HasSubstr("3 0 obj\n<< /Title (comic) /Producer (quillcut) >>\nendobj\n"));
  expect_qpdf_check_passes(path("a.pdf"));
}

TEST_F(PdfWriterTest, PageSizeInPoints) {
  struct Case {
    uint32_t width, height, ppi;
    const char* size;
  };
  const Case cases[] = {{600, 800, 167, "258.68 x 344.91 pts"},
                        {1072, 1448, 300, "257.28 x 347.52 pts"},
                        {824, 1200, 150, "395.52 x 576 pts"}};
  for (const Case& c : cases) {
    // The ppi names the file, so it must differ between cases; the check after the loop opens the
    // 150 one by that name.
    const auto pdf = path(fmt::format("{}.pdf", c.ppi));
    const std::vector<std::vector<uint8_t>> pages{grey_jpeg(c.width, c.height)};
    ASSERT_TRUE(write_pdf(pdf, pages, {}, screen(c.width, c.height), c.ppi, "Über (1)", "en"));
    expect_qpdf_check_passes(pdf);
    const CheckOutput info = run_checker("pdfinfo", {pdf.string()});
    // The space in front keeps the match from starting in the middle of a longer number. pdfinfo
    // drops trailing zeros, so 576.00 in the file shows as 576 here.
    EXPECT_THAT(info.output, HasSubstr(std::string(" ") + c.size + "\n"));
    EXPECT_THAT(info.output, ::testing::ContainsRegex("Page size: +[0-9]"));
    EXPECT_THAT(info.output, ::testing::ContainsRegex("Title: +ber \\(1\\)\n"));
    EXPECT_THAT(info.output, ::testing::ContainsRegex("Producer: +quillcut\n"));
    const std::string text = read_text(pdf);
    // The language tag is written even though these pages have no words.
    EXPECT_THAT(text, HasSubstr("1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Lang (en) >>\nendobj\n"));
    EXPECT_THAT(text, HasSubstr("/Title (ber \\(1\\))"));
  }
  EXPECT_THAT(read_text(path("150.pdf")), HasSubstr("/MediaBox [0 0 395.52 576.00]"));
}

// Each page, drawn by MuPDF at the screen's own resolution, shows its JPEG pixel for pixel.
TEST_F(PdfWriterTest, PagesRenderAsTheirJpegs) {
  // At 144 ppi the page is exactly 120 x 160 points, so drawing it at 144 dpi gives one output
  // pixel for each image pixel. A size that needed rounding would blur the comparison.
  constexpr uint32_t kWidth = 240, kHeight = 320, kPpi = 144;
  for (bool colour : {false, true}) {
    const int channels = colour ? 3 : 1;
    std::vector<std::vector<uint8_t>> pages;
    for (int i = 0; i < 2; ++i) {
      auto px = page_pixels(kWidth, kHeight, channels);
      // Reversing all bytes turns the second page by 180 degrees and, in colour, also swaps the
      // channel order, so pages shown in the wrong order cannot pass.
      if (i == 1) std::reverse(px.begin(), px.end());
      pages.push_back(encode(px, kWidth, kHeight, channels));
    }
    // Only page 0 gets a word list; page 1 tests a missing one. The word must also leave no mark,
    // or the pixel comparison of page 0 would fail.
    const std::vector<std::vector<PlacedWord>> words{{{"Hi", 10, 40, 20, 10, false}}};
    const auto pdf = path(colour ? "colour.pdf" : "grey.pdf");
    ASSERT_TRUE(write_pdf(pdf, pages, words, screen(kWidth, kHeight, colour), kPpi, "t", std::nullopt));
    expect_qpdf_check_passes(pdf);
    for (int i = 0; i < 2; ++i) {
      const auto out = path(fmt::format("page{}.pnm", i));
      // mutool counts pages from 1. The -c option sets the colour space and so decides whether the
      // result has one or three channels.
      const CheckOutput draw = run_checker(
          "mutool", {"draw", "-q", "-r", std::to_string(kPpi), "-c", colour ? "rgb" : "gray", "-o",
                     out.string(), pdf.string(), std::to_string(i + 1)});
      ASSERT_EQ(draw.status, 0) << draw.output;
      uint32_t w = 0, h = 0;
      int c = 0;
      const auto rendered = read_pnm(out, &w, &h, &c);
      // These stop the test on a mismatch, since the loop below indexes the rendered samples by
      // the size of the expected ones.
      ASSERT_EQ(w, kWidth);
      ASSERT_EQ(h, kHeight);
      ASSERT_EQ(c, channels);
      const auto expected = decode(pages[i], kWidth, kHeight, channels);
      int worst = 0;
      for (size_t k = 0; k < expected.size(); ++k) worst = std::max(worst, std::abs(expected[k] - rendered[k]));
      // A difference of 3 levels is allowed because MuPDF and TurboJPEG may round differently when
      // they decode.
      EXPECT_LE(worst, 3) << "page " << i << (colour ? " colour" : " grey");
    }
  }
}

TEST_F(PdfWriterTest, TextLayerWordsComeBackAtTheirBoxes) {
  constexpr uint32_t kWidth = 600, kHeight = 800, kPpi = 167;
  // Points per pixel, about 0.431, to turn word boxes into the units that pdftotext reports.
  const float v = 72.0f / kPpi;
  const std::vector<std::vector<uint8_t>> pages(2, grey_jpeg(kWidth, kHeight));
  const std::vector<std::vector<PlacedWord>> words{
      {{"Hello", 100, 200, 150, 40, false}, {"\xC3\x9C" "ber", 300, 500, 120, 30, false}},
      {{"Down", 400, 100, 160, 36, true}}};
  const auto pdf = path("words.pdf");
  ASSERT_TRUE(write_pdf(pdf, pages, words, screen(kWidth, kHeight), kPpi, "comic", "en"));
  expect_qpdf_check_passes(pdf);

  const CheckOutput fonts = run_checker("pdffonts", {pdf.string()});
  EXPECT_THAT(fonts.output,
              ::testing::ContainsRegex("GlyphLessFont +CID TrueType +Identity-H +yes"));

  const auto html = path("words.html");
  ASSERT_EQ(run_checker("pdftotext", {"-bbox", pdf.string(), html.string()}).status, 0);
  const std::string boxes = read_text(html);
  // Poppler reads the descriptor's Descent of 0 as "none given" and extends each box below the
  // baseline by its default descent of 0.35 em; for turned words "below" is to the left.
  constexpr float kPopplerDescent = 0.35f;
  struct Expected {
    const char* text;
    float x_min, y_min, x_max, y_max;  // points, y down
  };
  // A word's position is the left end of its baseline. "Hello" at (100, 200), 150 wide and 40
  // high, spans x 100 to 250 and y 160 to 214 in pixels, which is about 43.1 to 107.8 and 69.0 to
  // 92.3 points.
  const Expected expected[] = {
      {"Hello", 100 * v, 160 * v, 250 * v, (200 + kPopplerDescent * 40) * v},
      {"\xC3\x9C" "ber", 300 * v, 470 * v, 420 * v, (500 + kPopplerDescent * 30) * v},
      {"Down", (400 - kPopplerDescent * 36) * v, 100 * v, 436 * v, 260 * v},  // turned: h across, w down
  };
  for (const Expected& e : expected) {
    // Finds the word by its text and then goes back to its opening tag, where the box is, so the
    // order of words in the output does not matter.
    const size_t at = boxes.find(std::string(">") + e.text + "</word>");
    ASSERT_NE(at, std::string::npos) << e.text << "\n" << boxes;
    const size_t start = boxes.rfind("<word", at);
    float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    ASSERT_EQ(std::sscanf(boxes.c_str() + start, "<word xMin=\"%f\" yMin=\"%f\" xMax=\"%f\" yMax=\"%f\"", &x_min,
                          &y_min, &x_max, &y_max),
              4)
        << boxes.substr(start, 100);
    // One point is about 2.3 pixels at this resolution.
    EXPECT_NEAR(x_min, e.x_min, 1.0) << e.text;
    EXPECT_NEAR(y_min, e.y_min, 1.0) << e.text;
    EXPECT_NEAR(x_max, e.x_max, 1.0) << e.text;
    EXPECT_NEAR(y_max, e.y_max, 1.0) << e.text;
  }
}

TEST_F(PdfWriterTest, WordOperators) {
  const std::vector<std::vector<uint8_t>> pages(3, grey_jpeg(200, 100));
  const std::vector<std::vector<PlacedWord>> words{
      {{"Hi", -10, 100, 20, 10, false}, {"Hi", 4, 8, 20, 10, true}},
      {{"\xF0\x9F\x98\x80", 0, 0, 10, 10, false}, {"thin", 0, 0, 10, 0.5f, false}},
      {}};
  const auto pdf = path("ops.pdf");
  // At 72 ppi a pixel is a point, so the operators can be checked by hand. PDF counts y upwards:
  // on a page 100 high, y = 8 becomes 92.00. Two characters at size 10 are naturally 10 wide (half
  // the size each), so a width of 20 gives 200.0 percent.
  ASSERT_TRUE(write_pdf(pdf, pages, words, screen(200, 100), 72, "x", std::nullopt));
  const std::string text = read_text(pdf);
  EXPECT_THAT(text, HasSubstr("q 200.00 0 0 100.00 0 0 cm /Im0 Do Q\nBT 3 Tr\n"
                              "/F1 10.00 Tf 200.0 Tz 1 0 0 1 -10.00 0.00 Tm <00480069> Tj\n"
                              "/F1 10.00 Tf 200.0 Tz 0 -1 1 0 4.00 92.00 Tm <00480069> Tj\nET\nendstream"));
  // Page 2: every word skipped, yet the font resource and the empty text block stay.
  EXPECT_THAT(text, HasSubstr("7 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200.00 100.00] /Resources << "
                              "/Font << /F1 13 0 R >> /XObject << /Im0 9 0 R >> >> /Contents 8 0 R >>"));
  EXPECT_THAT(text, HasSubstr("stream\nq 200.00 0 0 100.00 0 0 cm /Im0 Do Q\nBT 3 Tr\nET\nendstream"));
  // Page 3 has no words: no font resource.
  EXPECT_THAT(text, HasSubstr("10 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200.00 100.00] "
                              "/Resources << /XObject << /Im0 12 0 R >> >> /Contents 11 0 R >>"));
  // Objects 1 to 3 are shared, each of the three pages takes three, and the font takes six, 13 to
  // 18. /Size also counts object 0, hence 19.
  EXPECT_THAT(text, HasSubstr("/Size 19 "));
  EXPECT_THAT(text, HasSubstr("2 0 obj\n<< /Type /Pages /Count 3 /Kids [4 0 R 7 0 R 10 0 R] >>\nendobj\n"));
  expect_qpdf_check_passes(pdf);
}

TEST_F(PdfWriterTest, WordsWithNumbersThatAreNotFiniteAreLeftOut) {
  constexpr float kHuge = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<uint8_t>> pages{grey_jpeg(200, 100)};
  // The first width is finite, but its stretch, 100 * kHuge / 20 percent for four characters at
  // size 10, overflows a float. So the derived numbers matter as well as the given ones. The
  // others have an infinity or NaN in the position, width or height.
  const std::vector<std::vector<PlacedWord>> words{{{"wide", 0, 50, kHuge, 10, false},
                                                    {"Hi", 4, 8, 20, 10, false},
                                                    {"nan", nan, 50, 20, 10, false},
                                                    {"low", 0, -kInf, 20, 10, true},
                                                    {"tall", 0, 50, 20, kInf, false},
                                                    {"flat", 0, 50, nan, 10, false}}};
  const auto pdf = path("finite.pdf");
  ASSERT_TRUE(write_pdf(pdf, pages, words, screen(200, 100), 72, "x", std::nullopt));
  const std::string text = read_text(pdf);
  const size_t begin = text.find("BT 3 Tr");
  ASSERT_NE(begin, std::string::npos);
  // Compares the whole text block, from BT up to and including ET and its newline, so nothing of a
  // skipped word may remain.
  EXPECT_EQ(text.substr(begin, text.find("\nET\n", begin) + 4 - begin),
            "BT 3 Tr\n/F1 10.00 Tf 200.0 Tz 1 0 0 1 4.00 92.00 Tm <00480069> Tj\nET\n");
  expect_qpdf_check_passes(pdf);
  EXPECT_EQ(run_checker("pdftotext", {pdf.string(), "-"}).status, 0);
}

TEST_F(PdfWriterTest, FontObjectsFollowTheLastPage) {
  const std::vector<std::vector<uint8_t>> pages{grey_jpeg(10, 10)};
  const std::vector<std::vector<PlacedWord>> words{{{"a", 1, 2, 3, 4, false}}};
  const auto pdf = path("font.pdf");
  ASSERT_TRUE(write_pdf(pdf, pages, words, screen(10, 10), 72, "x", std::nullopt));
  const std::string text = read_text(pdf);
  // The page is object 4 yet already names font object 7. In a file written front to back, that
  // number has to be known from the page count before the font is written.
  EXPECT_THAT(text, HasSubstr("/Font << /F1 7 0 R >> "));
  EXPECT_THAT(text, HasSubstr("7 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding "
                              "/Identity-H /DescendantFonts [8 0 R] /ToUnicode 11 0 R >>\nendobj\n"));
  EXPECT_THAT(text, HasSubstr("/FontDescriptor 9 0 R /DW 500 /CIDToGIDMap 12 0 R >>"));
  EXPECT_THAT(text, HasSubstr("/FontFile2 10 0 R >>"));
  EXPECT_THAT(text, HasSubstr("10 0 obj\n<< /Length 572 /Length1 572 >>\nstream\n"));
  EXPECT_THAT(text, HasSubstr("11 0 obj\n<< /Length 5590 >>\nstream\n/CIDInit"));
  EXPECT_THAT(text, HasSubstr("/Size 13 "));

  const std::string head = "12 0 obj\n<< /Length ";
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos);
  const size_t length = std::stoul(text.substr(at + head.size()));
  // The 10 is the length of the searched text itself, so data points at the first compressed byte.
  // The search starts at the object found above and cannot land in an earlier stream.
  const size_t data = text.find(">>\nstream\n", at) + 10;
  EXPECT_EQ(text.substr(data + length, 18), "\nendstream\nendobj\n");
  // The map holds two bytes for each of 65536 character codes, 131072 in all. The 16 spare bytes
  // let a slightly longer map unpack, so that the size check reports it.
  std::vector<uint8_t> map(131072 + 16);
  uLongf map_size = map.size();
  ASSERT_EQ(uncompress(map.data(), &map_size, reinterpret_cast<const Bytef*>(text.data() + data), length), Z_OK);
  ASSERT_EQ(map_size, 131072u);
  // Alternating 0 and 1 bytes are the big-endian number 1 over and over: every character code
  // leads to glyph 1.
  for (size_t i = 0; i < map_size; ++i) ASSERT_EQ(map[i], i % 2) << i;
  expect_qpdf_check_passes(pdf);
}

// ---- Failures ----------------------------------------------------------------------------------

TEST_F(PdfWriterTest, FileErrorsCarryTheSystemMessageAlone) {
  // Ten letters stand in for a JPEG, as these writes fail on the file itself. Comparing the whole
  // text also shows that no path or other context was added.
  const std::vector<std::vector<uint8_t>> pages{std::vector<uint8_t>(10, 'J')};
  const auto missing = write_pdf(path("no/such/dir/out.pdf"), pages, {}, screen(10, 10), 72, "x", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");

  const auto folder = write_pdf(root(), pages, {}, screen(10, 10), 72, "x", std::nullopt);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory");

  if (geteuid() != 0) {  // root writes anywhere
    const auto locked = path("locked");
    std::filesystem::create_directory(locked);
    // Mode 0500 lets the folder be entered but nothing be created in it. The later 0700 gives back
    // write access, so its contents can be managed again.
    chmod(locked.c_str(), 0500);
    const auto denied = write_pdf(locked / "out.pdf", pages, {}, screen(10, 10), 72, "x", std::nullopt);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().text(), "Permission denied");
    chmod(locked.c_str(), 0700);
  }
}

TEST_F(PdfWriterTest, WriteErrorIsReturned) {
  // Writing to /dev/full fails as if the disk were full. The 20000-byte page is larger than the
  // 8192-byte write buffer.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::vector<uint8_t>> pages{std::vector<uint8_t>(20000, 'J')};
  const auto full = write_pdf("/dev/full", pages, {}, screen(10, 10), 72, "x", std::nullopt);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text(), "No space left on device");
}

TEST_F(PdfWriterTest, FailureHalfWayLeavesTheOldFileAsItWas) {
  // A small file is still in the write buffer when the flush fails; a large page goes straight out.
  for (size_t jpeg_size : {1000u, 20000u}) {
    const std::vector<std::vector<uint8_t>> pages{jpeg_of_size(16, 16, jpeg_size)};
    // The limit lies above the 500 bytes of the old file and below either new one, as the JPEG
    // alone has at least 1000. The old file is written by the parent, where no limit applies.
    constexpr size_t kLimit = 600;
    const std::string old(500, 'o');
    write_text(path("cut.pdf"), old);
    // The write runs in a child process, so its result can only come back as an exit status. 3
    // means the expected error; it differs from 1 for any other outcome, 2 when the limit could
    // not be set, and -1 when the child did not exit normally.
    const int status = test::exit_status_with_file_size_limit(kLimit, [&] {
      const Status result = write_pdf(path("cut.pdf"), pages, {}, screen(16, 16), 72, "x", std::nullopt);
      return !result && result.error().text() == "File too large" ? 3 : 1;
    });
    EXPECT_EQ(status, 3) << jpeg_size;
    EXPECT_EQ(read_text(path("cut.pdf")), old) << jpeg_size;
    // One file left in the folder means the temporary file is gone too, not only that the old
    // contents survived.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root())) ++files;
    EXPECT_EQ(files, 1u) << jpeg_size;
  }
}

TEST_F(PdfWriterTest, RefusesZeroPpiBeforeCreatingTheFile) {
  const std::vector<std::vector<uint8_t>> pages{std::vector<uint8_t>(10, 'J')};
  // The page size is a division by ppi, so 0 has no meaning. The refusal must come before the file
  // is opened, or an empty output would be left behind.
  const auto result = write_pdf(path("zero.pdf"), pages, {}, screen(10, 10), 0, "x", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_FALSE(std::filesystem::exists(path("zero.pdf")));
}

}  // namespace
}  // namespace qc
