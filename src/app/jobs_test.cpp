/*
 * Runs the detect, refine and debug jobs on real files in a temporary folder, and checks the order
 * and the memory costs computed for them. Most tests start from a generated page that is written
 * as a JPEG and put through the detect job itself, so later jobs get the same kind of page as in a
 * real run. The test of memory shortage caps the address space, which it does in child processes
 * only.
 */
#include "app/jobs.h"

#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "support/page_gen.h"

namespace qc {
namespace {

namespace fs = std::filesystem;

using test::write_text;

class JobsTest : public test::TempDirTest {
 protected:
  // A readable page on disk with its detected panels.
  SourcePage detected_page(const std::string& name) {
    // A page of 600 x 900 pixels with two rows and two columns of panels; the tests below rely on
    // this size and on the four panels.
    test::PageStyle style;
    style.width = 600;
    style.height = 900;
    auto generated = test::make_grid_page(style, 2, 2);
    const fs::path file = path(name);
    EXPECT_TRUE(write_jpeg_file(generated.image, file, 90));
    // No text code is passed, so the job runs no OCR and leaves the words empty.
    auto page =
        detect_source_page(file, DetectSettings{}, std::nullopt, new_bar("Detecting", 1, "pages"));
    EXPECT_TRUE(page && !page->skipped);
    return std::move(page->page);
  }
};

// gtest runs suites named *DeathTest first, before other tests have started threads.
using JobsDeathTest = JobsTest;

TEST_F(JobsTest, DetectJobKeepsThePathAndTheDecodedSize) {
  SourcePage page = detected_page("a.jpg");
  EXPECT_EQ(page.path, path("a.jpg"));
  EXPECT_EQ(page.width, 600u);
  EXPECT_EQ(page.height, 900u);
  EXPECT_EQ(page.panels.size(), 4u);
  EXPECT_TRUE(page.words.empty());
}

// Only doubtful panels count, areas sum over a page, and equal areas keep page order.
TEST(RefineOrder, LargestDoubtfulAreaFirst) {
  const auto panel = [](uint32_t w, uint32_t h, float confidence) {
    Panel p;
    p.w = w;
    p.h = h;
    p.confidence = confidence;
    return p;
  };
  std::vector<SourcePage> pages(6);
  pages[0].panels = {panel(100, 100, 0.4f), panel(900, 900, 1.0f)};  // 10,000 doubtful
  // 200 x 100 and 100 x 100 are both doubtful, and their areas add up to 30,000, equal to page 4.
  pages[1].panels = {panel(200, 100, 0.5f), panel(100, 100, 0.55f)};  // 30,000
  pages[2].panels = {panel(50, 200, 0.4f)};                           // 10,000
  pages[3].panels = {panel(5000, 5000, 1.0f)};                        // none
  pages[4].panels = {panel(300, 100, 0.4f)};                          // 30,000
  pages[5].panels = {panel(70000, 70000, 0.4f)};                      // beyond 32 bits
  // Page 5 has the largest area, pages 1 and 4 tie at 30,000, and pages 0 and 2 tie at 10,000.
  EXPECT_EQ(largest_doubtful_first(pages, {0, 1, 2, 4, 5}), (std::vector<size_t>{5, 1, 4, 0, 2}));
  // In a tie the order of the given indices counts, not the page number: 2 was passed before 0 and
  // stays there.
  EXPECT_EQ(largest_doubtful_first(pages, {2, 0}), (std::vector<size_t>{2, 0}));
  EXPECT_TRUE(largest_doubtful_first(pages, {}).empty());
}

TEST_F(JobsTest, DetectJobSkipsAnUnreadablePage) {
  write_text(path("junk.png"), "junk");
  auto page = detect_source_page(path("junk.png"), DetectSettings{}, std::nullopt,
                                 new_bar("Detecting", 1, "pages"));
  // A skip is a successful result with a flag set, so one bad file does not fail the job.
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->skipped);
}

TEST_F(JobsTest, LaterStagesFailOnAPageThatNoLongerReads) {
  std::vector<SourcePage> pages;
  pages.push_back(detected_page("a.jpg"));
  // Detection keeps the path and not the pixels, so the refine and debug jobs must open the file
  // again. Unlike the detect job, they return an error for a page they cannot read.
  fs::remove(path("a.jpg"));
  auto refined = refine_source_page(0, pages, false, 0.004f);
  ASSERT_FALSE(refined);
  EXPECT_EQ(refined.error().text(), "No such file or directory");
  auto debug = write_debug_page(0, pages[0], root());
  ASSERT_FALSE(debug);
  EXPECT_EQ(debug.error().text(), "No such file or directory");
}

TEST_F(JobsTest, DebugImagesAreNumberedFromOne) {
  SourcePage page = detected_page("a.jpg");
  // The position counts from 0 and the file name from 1, so position 1 writes page0002.jpg
  // although it is the only page.
  ASSERT_TRUE(write_debug_page(1, page, root()));
  auto image = load_page_image(path("page0002.jpg"));
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 600u);
  EXPECT_EQ(image->layout, PixelLayout::Rgb);
  EXPECT_FALSE(fs::exists(path("page0001.jpg")));
}

TEST_F(JobsTest, MasksAreTakenByPanelIndex) {
  std::vector<Panel> panels(3);
  // Only the middle panel gets a shape. The other two must still yield empty entries, or a mask
  // would no longer stand at its panel's index.
  panels[1].shape = ShapeMask{};
  panels[1].shape->width = 7;
  auto masks = collect_panel_masks(std::move(panels));
  ASSERT_EQ(masks.size(), 3u);
  EXPECT_FALSE(masks[0]);
  ASSERT_TRUE(masks[1]);
  EXPECT_EQ(masks[1]->width, 7u);
  EXPECT_FALSE(masks[2]);
}

// A page that runs out of memory is no unreadable page: the job fails on it, naming it. An
// unreadable page is skipped with the warning, whatever its name says.
TEST_F(JobsDeathTest, OutOfMemoryIsToldApartFromUnreadablePages) {
  if (!test::kCanCapAddressSpace)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
  // One byte per grey pixel makes 36,000,000 bytes, above the cap of 16,777,216. The file is
  // written here, in the parent, before any cap applies.
  ASSERT_TRUE(write_jpeg_file(make_image(6000, 6000, PixelLayout::Grey, 255), path("big.jpg"), 90));
  // Junk under a misleading name: the warning contains "out of memory", so a job that judged by
  // the text of the error instead of its code would fail here.
  write_text(path("out of memory.jpg"), "junk");
  // Used as the child's exit codes, so that the parent can tell the four endings apart.
  enum Outcome { kFailedForMemory, kSkipped, kDetected, kFailedOtherwise };
  // The last string is a regular expression matched against what the child writes to standard
  // error.
  const std::tuple<const char*, Outcome, std::string> cases[] = {
      {"big.jpg", kFailedForMemory, fmt::format("^decoding {}: out of memory$", path("big.jpg").string())},
      {"out of memory.jpg", kSkipped, "^warning: skipping unreadable page .*out of memory.jpg: decoding .*\n$"},
  };
  for (const auto& [file, outcome, output] : cases) {
    // The statement runs in a child process, so the cap on address space ends with it and does not
    // reach the other tests.
    EXPECT_EXIT(
        {
          const Progress bar = new_bar("Detecting", 1, "pages");
          test::cap_address_space(16 << 20);  // the page's pixels alone take 36 MB
          auto page = detect_source_page(root() / file, DetectSettings{}, std::nullopt, bar);
          if (page) _exit(page->skipped ? kSkipped : kDetected);
          std::fputs(page.error().text().c_str(), stderr);
          _exit(page.error().code() == ErrorCode::OutOfMemory ? kFailedForMemory : kFailedOtherwise);
        },
        ::testing::ExitedWithCode(outcome), output)
        << file;
  }
}

TEST_F(JobsTest, PageJobsAreWeighedByTheirHeadersPixels) {
  const SourcePage page = detected_page("a.jpg");
  write_text(path("junk.png"), "junk");
  const Admission detect = detect_admission({path("a.jpg"), path("junk.png")});
  ASSERT_EQ(detect.costs.size(), 2u);
  const uint64_t file = fs::file_size(path("a.jpg"));
  // 600 x 900 pixels at 8 bytes are 4,320,000, plus the size of the JPEG itself.
  EXPECT_EQ(detect.costs[0], 600u * 900u * 8u + file);
  EXPECT_EQ(detect.costs[1], 4u);  // no header: only the file's bytes
  // The budget depends on the machine, so no exact figure can be expected.
  EXPECT_GT(detect.budget, 0u);

  const std::vector<SourcePage> pages = {page};
  // The same cost by another way: here the size comes from the page's stored width and height, not
  // from the file's header.
  EXPECT_EQ(page_admission(pages, {0}).costs, std::vector<uint64_t>{detect.costs[0]});
  // A group drawing twice from the page counts it once, beside one canvas.
  PanelPlacement first, second;
  second.panel = 1;
  const OutputPage output = {first, second};
  // The groups below are given as first page and count: page 0 alone, the empty page 1 alone, and
  // pages 2 and 3 together.
  const std::vector<OutputPage> outputs = {output, {}, output, output};
  const Admission render =
      render_admission(outputs, {{0, 1}, {1, 1}, {2, 2}}, {page.path}, 100, 200);
  const uint64_t canvas = 100u * 200u * 4u;
  // The empty page costs just its canvas of 80,000 bytes. The last group has two pages and four
  // placements, yet counts one source and one canvas, because its pages are drawn one after the
  // other.
  EXPECT_EQ(render.costs,
            (std::vector<uint64_t>{detect.costs[0] + canvas, canvas, detect.costs[0] + canvas}));
}

}  // namespace
}  // namespace qc
