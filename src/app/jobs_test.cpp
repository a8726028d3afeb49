#include "app/jobs.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "image/image.h"
#include "support/page_gen.h"

namespace qc {
namespace {

namespace fs = std::filesystem;

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           fmt::format("quillcut-jobs-{}-{}",
                       ::testing::UnitTest::GetInstance()->current_test_info()->name(), getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A readable page on disk with its detected panels.
  SourcePage detected_page(const std::string& name) {
    testing::PageStyle style;
    style.width = 600;
    style.height = 900;
    auto generated = testing::make_grid_page(style, 2, 2);
    const fs::path path = dir_ / name;
    EXPECT_TRUE(write_jpeg_file(generated.image, path, 90));
    auto page = detect_source_page(path, DetectSettings{}, std::nullopt,
                                   new_bar("Detecting", 1, "pages"));
    EXPECT_TRUE(page && *page);
    return std::move(**page);
  }

  fs::path dir_;
};

TEST_F(JobsTest, DetectJobKeepsThePathAndTheDecodedSize) {
  SourcePage page = detected_page("a.jpg");
  EXPECT_EQ(page.path, dir_ / "a.jpg");
  EXPECT_EQ(page.width, 600u);
  EXPECT_EQ(page.height, 900u);
  EXPECT_EQ(page.panels.size(), 4u);
  EXPECT_TRUE(page.words.empty());
}

TEST_F(JobsTest, DetectJobSkipsAnUnreadablePage) {
  std::ofstream(dir_ / "junk.png") << "junk";
  auto page = detect_source_page(dir_ / "junk.png", DetectSettings{}, std::nullopt,
                                 new_bar("Detecting", 1, "pages"));
  ASSERT_TRUE(page);
  EXPECT_FALSE(*page);
}

TEST_F(JobsTest, LaterStagesFailOnAPageThatNoLongerReads) {
  std::vector<SourcePage> pages;
  pages.push_back(detected_page("a.jpg"));
  fs::remove(dir_ / "a.jpg");
  auto refined = refine_source_page(0, pages, false, 0.004f);
  ASSERT_FALSE(refined);
  EXPECT_EQ(refined.error().text(), "No such file or directory");
  auto debug = write_debug_page(0, pages[0], dir_);
  ASSERT_FALSE(debug);
  EXPECT_EQ(debug.error().text(), "No such file or directory");
}

TEST_F(JobsTest, DebugImagesAreNumberedFromOne) {
  SourcePage page = detected_page("a.jpg");
  ASSERT_TRUE(write_debug_page(1, page, dir_));
  auto image = load_page_image(dir_ / "page0002.jpg");
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 600u);
  EXPECT_EQ(image->layout, PixelLayout::Rgb);
  EXPECT_FALSE(fs::exists(dir_ / "page0001.jpg"));
}

TEST_F(JobsTest, MasksAreTakenByPanelIndex) {
  std::vector<Panel> panels(3);
  panels[1].shape = ShapeMask{};
  panels[1].shape->width = 7;
  auto masks = collect_panel_masks(std::move(panels));
  ASSERT_EQ(masks.size(), 3u);
  EXPECT_FALSE(masks[0]);
  ASSERT_TRUE(masks[1]);
  EXPECT_EQ(masks[1]->width, 7u);
  EXPECT_FALSE(masks[2]);
}

}  // namespace
}  // namespace qc
