#include "detect/size_outliers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "detect/detect_test_support.h"

namespace qc {
namespace {

using ::testing::ElementsAre;
using F = PanelFlag;
using test::panel;

// A 32 x 32 page, so that every share is an exact binary fraction.
struct Page {
  std::vector<Panel> panels;
  uint32_t width = 32;
  uint32_t height = 32;
};

Page page(std::vector<Panel> panels) { return {std::move(panels)}; }

// The rule's view of the pages, borrowing their panels.
std::vector<PanelsOnPage> on_pages(std::vector<Page>& pages) {
  std::vector<PanelsOnPage> views;
  for (Page& p : pages) views.push_back({p.panels, p.width, p.height});
  return views;
}

TEST(SizeOutliers, AreaFractionsInPageOrder) {
  std::vector<Page> pages = {page({panel(16, 16), panel(8, 8)}), page({panel(32, 32)})};
  EXPECT_THAT(collect_panel_area_fractions(on_pages(pages)), ElementsAre(0.25f, 0.0625f, 1.0f));
}

TEST(SizeOutliers, RatiosAgainstTheMedian) {
  // Shares (in 1024ths) 64, 64, 64, 96, 240 and 160: sorted, index 3 holds the median 96.
  std::vector<Page> pages = {
      page({panel(8, 8), panel(8, 8), panel(8, 8)}),
      page({panel(12, 8), panel(16, 15), panel(16, 10, {F::LittleBorder})}),
  };
  flag_size_outliers(on_pages(pages));
  for (const Panel& p : pages[0].panels) EXPECT_TRUE(p.flags.empty());
  EXPECT_TRUE(pages[1].panels[0].flags.empty());
  // 240 / 96 = 2.5: bigger, not much bigger.
  EXPECT_THAT(pages[1].panels[1].flags, ElementsAre(F::BiggerThanUsual));
  EXPECT_EQ(pages[1].panels[1].confidence, 0.55f);
  // 160 / 96 > 1.5, and the little border's 0.75 is multiplied.
  EXPECT_THAT(pages[1].panels[2].flags, ElementsAre(F::LittleBorder, F::BiggerThanUsual));
  EXPECT_EQ(pages[1].panels[2].confidence, 0.75f * 0.55f);
  // The two flagged panels, and only they, are doubtful now.
  for (const Panel& p : pages[0].panels) EXPECT_FALSE(p.doubtful());
  EXPECT_FALSE(pages[1].panels[0].doubtful());
  EXPECT_TRUE(pages[1].panels[1].doubtful());
  EXPECT_TRUE(pages[1].panels[2].doubtful());
}

TEST(SizeOutliers, ExactlyOneAndAHalfGetsNothingAboveTwoAndAHalfMuchBigger) {
  std::vector<Page> pages = {
      page({panel(8, 8), panel(8, 8), panel(8, 8), panel(8, 8), panel(12, 8), panel(16, 11),
            panel(16, 11, {F::MuchBiggerThanUsual})}),
  };
  flag_size_outliers(on_pages(pages));
  // Median 64: 96 / 64 = 1.5 exactly gets nothing, 176 / 64 = 2.75 is much bigger.
  EXPECT_TRUE(pages[0].panels[4].flags.empty());
  EXPECT_THAT(pages[0].panels[5].flags, ElementsAre(F::MuchBiggerThanUsual));
  EXPECT_EQ(pages[0].panels[5].confidence, 0.55f);
  // Already flagged: left unchanged.
  EXPECT_THAT(pages[0].panels[6].flags, ElementsAre(F::MuchBiggerThanUsual));
  EXPECT_EQ(pages[0].panels[6].confidence, 0.55f);
}

TEST(SizeOutliers, SinglePanelPagesAndEqualSharesAreLeftAlone) {
  std::vector<Page> singles = {page({panel(32, 32)}), page({panel(2, 2)}), page({panel(1, 1)})};
  flag_size_outliers(on_pages(singles));
  for (const Page& p : singles) EXPECT_TRUE(p.panels[0].flags.empty());

  std::vector<Page> equal = {page({panel(8, 8), panel(8, 8)}), page({panel(8, 8)})};
  flag_size_outliers(on_pages(equal));
  for (const Page& p : equal)
    for (const Panel& q : p.panels) EXPECT_FALSE(q.doubtful());
  std::vector<Page> none;
  flag_size_outliers(on_pages(none));  // no panels at all: nothing to do
}

TEST(SizeOutliers, ShareOfAnEmptyPageIsNotANumberAndChangesNothing) {
  std::vector<Page> pages = {page({panel(8, 8), panel(8, 8)}), page({panel(0, 0), panel(0, 0)})};
  pages[1].width = 0;
  flag_size_outliers(on_pages(pages));
  for (const Page& p : pages)
    for (const Panel& q : p.panels) EXPECT_TRUE(q.flags.empty());
}

}  // namespace
}  // namespace qc
