/*
 * Checks the four counting functions on three small pages whose panels fall on both sides of the
 * doubtful bound.
 */
#include "app/source_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "detect/detect_test_support.h"

namespace qc {
namespace {

using ::testing::ElementsAre;
using F = PanelFlag;
using test::panel;

SourcePage page(std::vector<Panel> panels) {
  SourcePage p;
  p.width = 32;
  p.height = 32;
  p.panels = std::move(panels);
  return p;
}

TEST(PanelCounts, PanelsWordsAndDoubtfulPages) {
  std::vector<SourcePage> pages = {
      page({panel(8, 8, {F::NotchedOutline})}),                     // 0.6: not doubtful
      page({panel(8, 8), panel(8, 8, {F::GutterLikeLine})}),        // 0.4
      page({panel(8, 8, {F::NotchedOutline, F::SplitAtBalloon})}),  // 0.51
  };
  // Only the number of words matters here, so default ones do; page 0 keeps none and adds zero to
  // 3 + 2.
  pages[1].words.resize(3);
  pages[2].words.resize(2);
  EXPECT_EQ(count_panels(pages), 4u);
  EXPECT_EQ(count_words(pages), 5u);
  EXPECT_EQ(count_doubtful_panels(pages), 2u);
  // Page 1 is listed although its first panel carries no flag.
  EXPECT_THAT(find_doubtful_pages(pages), ElementsAre(1, 2));
}

}  // namespace
}  // namespace qc
