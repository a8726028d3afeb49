/*
 * Checks the size flags and the panel counts on hand-built pages, without any image. Panel sizes
 * are chosen so that the ratios land exactly on the limits or clearly beyond them, which allows
 * exact float comparisons. Confidence starts from the flags given to a panel, as flagging
 * multiplies onto that value.
 */
#include "app/outliers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qc {
namespace {

using ::testing::ElementsAre;
using F = PanelFlag;

Panel panel(uint32_t w, uint32_t h, std::vector<PanelFlag> flags = {}) {
  Panel p;
  p.w = w;
  p.h = h;
  // Has to come before the move in the next line, which leaves the parameter's contents
  // unspecified.
  p.confidence = flags_confidence(flags);
  p.flags = std::move(flags);
  return p;
}

// A 32 x 32 page, so that every share is an exact binary fraction.
SourcePage page(std::vector<Panel> panels) {
  SourcePage p;
  p.width = 32;
  p.height = 32;
  p.panels = std::move(panels);
  return p;
}

// On a page of 1,024 pixels, 16 x 16 is 256 / 1024 = 0.25 and 8 x 8 is 64 / 1024 = 0.0625.
TEST(SizeOutliers, AreaFractionsInPageOrder) {
  const std::vector<SourcePage> pages = {page({panel(16, 16), panel(8, 8)}), page({panel(32, 32)})};
  EXPECT_THAT(collect_panel_area_fractions(pages), ElementsAre(0.25f, 0.0625f, 1.0f));
}

TEST(SizeOutliers, RatiosAgainstTheMedian) {
  // Shares (in 1024ths) 64, 64, 64, 96, 240 and 160: sorted, index 3 holds the median 96.
  std::vector<SourcePage> pages = {
      page({panel(8, 8), panel(8, 8), panel(8, 8)}),
      page({panel(12, 8), panel(16, 15), panel(16, 10, {F::LittleBorder})}),
  };
  flag_size_outliers(pages);
  for (const Panel& p : pages[0].panels) EXPECT_TRUE(p.flags.empty());
  EXPECT_TRUE(pages[1].panels[0].flags.empty());
  // 240 / 96 = 2.5: bigger, not much bigger.
  EXPECT_THAT(pages[1].panels[1].flags, ElementsAre(F::BiggerThanUsual));
  EXPECT_EQ(pages[1].panels[1].confidence, 0.55f);
  // 160 / 96 > 1.5, and the little border's 0.75 is multiplied.
  EXPECT_THAT(pages[1].panels[2].flags, ElementsAre(F::LittleBorder, F::BiggerThanUsual));
  // About 0.41. The order of the flags matters as well: the new one is appended behind the one
  // already there.
  EXPECT_EQ(pages[1].panels[2].confidence, 0.75f * 0.55f);
  EXPECT_EQ(count_doubtful_panels(pages), 2u);
  EXPECT_THAT(find_doubtful_pages(pages), ElementsAre(1));
}

// Seven shares sort to 64, 64, 64, 64, 96, 176, 176, so index 3 gives 64. Both limits are strict,
// and the last panel starts with the flag to show that a repeat changes neither list nor
// confidence.
TEST(SizeOutliers, ExactlyOneAndAHalfGetsNothingAboveTwoAndAHalfMuchBigger) {
  std::vector<SourcePage> pages = {
      page({panel(8, 8), panel(8, 8), panel(8, 8), panel(8, 8), panel(12, 8), panel(16, 11),
            panel(16, 11, {F::MuchBiggerThanUsual})}),
  };
  flag_size_outliers(pages);
  // Median 64: 96 / 64 = 1.5 exactly gets nothing, 176 / 64 = 2.75 is much bigger.
  EXPECT_TRUE(pages[0].panels[4].flags.empty());
  EXPECT_THAT(pages[0].panels[5].flags, ElementsAre(F::MuchBiggerThanUsual));
  EXPECT_EQ(pages[0].panels[5].confidence, 0.55f);
  // Already flagged: left unchanged.
  EXPECT_THAT(pages[0].panels[6].flags, ElementsAre(F::MuchBiggerThanUsual));
  EXPECT_EQ(pages[0].panels[6].confidence, 0.55f);
}

// The single pages have shares 1024, 4 and 1 (in 1024ths), so the first is 256 times the median
// and only the rule for single-panel pages spares it. In the second book each ratio is 1.
TEST(SizeOutliers, SinglePanelPagesAndEqualSharesAreLeftAlone) {
  std::vector<SourcePage> singles = {page({panel(32, 32)}), page({panel(2, 2)}),
                                     page({panel(1, 1)})};
  flag_size_outliers(singles);
  for (const SourcePage& p : singles) EXPECT_TRUE(p.panels[0].flags.empty());

  std::vector<SourcePage> equal = {page({panel(8, 8), panel(8, 8)}), page({panel(8, 8)})};
  flag_size_outliers(equal);
  EXPECT_EQ(count_doubtful_panels(equal), 0u);
  std::vector<SourcePage> none;
  flag_size_outliers(none);  // no panels at all: nothing to do
}

TEST(SizeOutliers, ShareOfAnEmptyPageIsNotANumberAndChangesNothing) {
  std::vector<SourcePage> pages = {page({panel(8, 8), panel(8, 8)}), page({panel(0, 0), panel(0, 0)})};
  // The empty panels now give 0 / 0, two NaN shares among four. Depending on their sign they sort
  // before or after the real shares, so the median is 0.0625 or NaN; the ratios are then 1 or NaN,
  // and neither passes a limit.
  pages[1].width = 0;
  flag_size_outliers(pages);
  for (const SourcePage& p : pages)
    for (const Panel& q : p.panels) EXPECT_TRUE(q.flags.empty());
}

// The three confidences place the limit for doubtful between 0.51 and 0.6. Page 1 is listed
// although its first panel is fine, since one doubtful panel is enough.
TEST(PanelCounts, PanelsWordsAndDoubtfulPages) {
  std::vector<SourcePage> pages = {
      page({panel(8, 8, {F::NotchedOutline})}),                  // 0.6: not doubtful
      page({panel(8, 8), panel(8, 8, {F::GutterLikeLine})}),     // 0.4
      page({panel(8, 8, {F::NotchedOutline, F::SplitAtBalloon})}),  // 0.51
  };
  // Only the number of words is counted, so default elements will do.
  pages[1].words.resize(3);
  pages[2].words.resize(2);
  EXPECT_EQ(count_panels(pages), 4u);
  EXPECT_EQ(count_words(pages), 5u);
  EXPECT_EQ(count_doubtful_panels(pages), 2u);
  EXPECT_THAT(find_doubtful_pages(pages), ElementsAre(1, 2));
}

}  // namespace
}  // namespace qc
