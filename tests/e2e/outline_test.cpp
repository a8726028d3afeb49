// The outline cut through the built binary: ink in a shaped panel's rectangle that no other panel
// shows stays on the output page, and a neighbour's art in the panel's box is still cut away.
// Every page shows one panel (a high readable scale and a page break), so output page k holds the
// k-th panel in reading order.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "e2e/program_run.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "support/page_gen.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::StrayInk;
using ::testing::HasSubstr;

constexpr test::Colour kMark{150, 20, 20};

class OutlineCut : public test::TempDirTest {
 protected:
  fs::path write_page(StrayInk kind) {
    const fs::path folder = root() / "pages";
    fs::create_directories(folder);
    test::PageStyle style;
    style.width = 900;
    style.height = 1380;
    style.layout = PixelLayout::Rgb;
    const test::GeneratedPage page = test::make_stray_ink_page(style, kind, kMark);
    const fs::path file = folder / "page.jpg";
    EXPECT_TRUE(write_jpeg_file(page.image, file, 92));
    return folder;
  }

  // The pixels of the mark on each output page, converted with the outline cut or without it.
  std::vector<size_t> marks_per_page(const fs::path& pages, bool rect_crop) {
    const fs::path out = root() / (rect_crop ? "rect" : "outline");
    std::vector<std::string> args = {
        pages.string(), "--device", "kobo-clara", "--no-ocr",     "--color", "-f",
        "images",       "-s",       "4",          "--page-break", "-o",      out.string()};
    if (rect_crop) args.push_back("--rect-crop");
    const Outcome run = test::run_quillcut(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<size_t> counts;
    for (size_t i = 1; fs::exists(out / fmt::format("{:05}.jpg", i)); ++i) {
      auto image = load_page_image(out / fmt::format("{:05}.jpg", i));
      EXPECT_TRUE(image) << image.error().text();
      counts.push_back(image ? mark_pixels(*image) : 0);
    }
    return counts;
  }

  // Dark pixels of the mark's hue: no other ink on these pages is coloured.
  static size_t mark_pixels(const Image& image) {
    size_t n = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
      const uint8_t* p = image.row(y);
      for (uint32_t x = 0; x < image.width; ++x, p += 3) {
        const int r = p[0], g = p[1], b = p[2];
        const int grey = (2126 * r + 7152 * g + 722 * b) / 10000;
        n += grey < 128 && r > g + 60 && r > b + 60 ? 1 : 0;
      }
    }
    return n;
  }
};

TEST_F(OutlineCut, InkThatNoOtherPanelShowsStaysOnThePage) {
  const struct {
    StrayInk kind;
    const char* what;
  } cases[] = {
      {StrayInk::FigureInOpenCorner,
       "a figure in the open corner of a panel bleeding off the page"},
      {StrayInk::FigureInNotch, "a borderless figure in the notch of an L-shaped panel"},
      {StrayInk::CaptionBesideSlant, "a caption beside a slanted panel's edge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pages = write_page(c.kind);
    const std::vector<size_t> cut = marks_per_page(pages, false);
    const std::vector<size_t> whole = marks_per_page(pages, true);
    ASSERT_EQ(cut.size(), whole.size());
    size_t shown = 0;
    for (size_t i = 0; i < cut.size(); ++i) {
      // The layout is the same both ways, so each page's figure is drawn at the same size.
      EXPECT_GE(cut[i] * 100, whole[i] * 97) << "output page " << i + 1;
      shown += whole[i];
    }
    EXPECT_GT(shown, 2000u);
    fs::remove_all(root() / "rect");
    fs::remove_all(root() / "outline");
  }
}

TEST_F(OutlineCut, ANeighboursArtInThePanelsBoxIsStillCutAway) {
  const fs::path pages = write_page(StrayInk::SlantedNeighbours);
  const std::vector<size_t> cut = marks_per_page(pages, false);
  const std::vector<size_t> whole = marks_per_page(pages, true);
  ASSERT_EQ(cut.size(), 3u);
  ASSERT_EQ(whole.size(), 3u);
  // The left panel's box holds a strip of its neighbour, which only the right panel shows.
  EXPECT_GT(whole[0], 2000u);
  EXPECT_LE(cut[0] * 100, whole[0]);
  EXPECT_GE(cut[1] * 100, whole[1] * 97);
  EXPECT_GT(whole[1], 100000u);
}

// Words are placed on the output page by the same outlines as the pixels.
TEST_F(OutlineCut, LetteringBesideASlantedEdgeIsInTheTextLayer) {
  const fs::path folder = root() / "pages";
  fs::create_directories(folder);
  const Outcome drawn = test::run_program("convert", {"-size",
                                                      "1000x1400",
                                                      "xc:white",
                                                      "-stroke",
                                                      "black",
                                                      "-strokewidth",
                                                      "6",
                                                      "-fill",
                                                      "white",
                                                      "-draw",
                                                      "polygon 40,40 960,40 680,660 40,660",
                                                      "-draw",
                                                      "rectangle 40,740 960,1360",
                                                      "-stroke",
                                                      "none",
                                                      "-fill",
                                                      "black",
                                                      "-font",
                                                      "DejaVu-Sans",
                                                      "-pointsize",
                                                      "36",
                                                      "-annotate",
                                                      "+770+610",
                                                      "THE END.",
                                                      "-annotate",
                                                      "+120+900",
                                                      "HELLO THERE, HOW ARE\nYOU DOING TODAY?",
                                                      (folder / "page1.png").string()});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  const fs::path pdf = root() / "out.pdf";
  const Outcome run = test::run_quillcut(
      {folder.string(), "--device", "kobo-clara", "--lang", "en", "-o", pdf.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Outcome text = test::run_program("pdftotext", {pdf.string(), "-"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("end"));
  EXPECT_THAT(text.out, HasSubstr("hello"));
}

}  // namespace
}  // namespace qc
