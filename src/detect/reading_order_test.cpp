#include "detect/reading_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace qc {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<size_t> order(std::vector<PixelRect> rects, bool rtl = false) {
  return reading_order(rects, rtl);
}

TEST(ReadingOrder, EmptyAndSingle) {
  EXPECT_TRUE(order({}).empty());
  EXPECT_THAT(order({{5, 5, 10, 10}}), ElementsAre(0));
}

TEST(ReadingOrder, SideBySideAndStacked) {
  const std::vector<PixelRect> side = {{500, 0, 400, 300}, {0, 0, 400, 300}};
  EXPECT_THAT(order(side), ElementsAre(1, 0));
  EXPECT_THAT(order(side, true), ElementsAre(0, 1));
  const std::vector<PixelRect> stacked = {{0, 400, 400, 300}, {0, 0, 400, 300}};
  EXPECT_THAT(order(stacked), ElementsAre(1, 0));
  EXPECT_THAT(order(stacked, true), ElementsAre(1, 0));
}

TEST(ReadingOrder, GridRowsThenColumns) {
  // Given bottom-right first to show that input order does not matter.
  const std::vector<PixelRect> grid = {
      {500, 400, 400, 300}, {0, 400, 400, 300}, {500, 0, 400, 300}, {0, 0, 400, 300}};
  EXPECT_THAT(order(grid), ElementsAre(3, 2, 1, 0));
  EXPECT_THAT(order(grid, true), ElementsAre(2, 3, 0, 1));
}

TEST(ReadingOrder, BandOverlapThreshold) {
  // The second item lies left of the first; it comes first only when it joins the first's band.
  struct Case {
    uint32_t start;
    std::vector<size_t> want;
  };
  const Case cases[] = {{90, {0, 1}}, {80, {1, 0}}};
  for (const Case& c : cases) {
    const std::vector<PixelRect> rects = {{500, 0, 100, 100}, {0, c.start, 100, 100}};
    EXPECT_THAT(order(rects), ElementsAreArray(c.want)) << c.start;
  }
}

// A tall panel beside a stack of panels, the stack's span a few pixels longer or shorter than the
// tall panel's at either end. The tall panel overlaps the stack's top panel by most of its height,
// so both sit in the top band and the page is read column by column.
TEST(ReadingOrder, TallPanelBesideAStackIsReadColumnByColumn) {
  struct Case {
    uint32_t stack;  // panels in the stack
    int32_t top;     // the stack's top edge, relative to the tall panel's
    int32_t bottom;  // the stack's bottom edge, likewise
  };
  const Case cases[] = {{2, 0, 0},  {2, -5, 0}, {2, 5, -5}, {2, -5, 5},
                        {3, 0, 0},  {3, -5, 0}, {3, 5, 0},  {3, 0, -5},
                        {3, 0, 5},  {3, -5, -5}, {3, 5, 5}, {3, -4, 6}};
  constexpr uint32_t kTop = 100, kBottom = 1000, kWidth = 400, kGap = 30;
  for (const Case& c : cases) {
    const uint32_t stack_top = kTop + c.top;
    const uint32_t stack_bottom = kBottom + c.bottom;
    const uint32_t h = (stack_bottom - stack_top - (c.stack - 1) * kGap) / c.stack;
    for (bool tall_left : {true, false}) {
      const uint32_t tall_x = tall_left ? 0 : kWidth + kGap;
      const uint32_t stack_x = tall_left ? kWidth + kGap : 0;
      // The stack from the top, then the tall panel.
      std::vector<PixelRect> rects;
      for (uint32_t i = 0; i < c.stack; ++i) {
        const uint32_t y = stack_top + i * (h + kGap);
        const uint32_t bottom = i + 1 == c.stack ? stack_bottom : y + h;
        rects.push_back({stack_x, y, kWidth, bottom - y});
      }
      rects.push_back({tall_x, kTop, kWidth, kBottom - kTop});
      std::vector<size_t> stack_first(c.stack + 1);
      for (size_t i = 0; i < stack_first.size(); ++i) stack_first[i] = i;
      std::vector<size_t> tall_first = {c.stack};
      tall_first.insert(tall_first.end(), stack_first.begin(), stack_first.end() - 1);
      for (bool rtl : {false, true}) {
        const auto& want = tall_left != rtl ? tall_first : stack_first;
        const std::string what = fmt::format("stack {} top {:+} bottom {:+} tall {} rtl {}",
                                             c.stack, c.top, c.bottom,
                                             tall_left ? "left" : "right", rtl);
        EXPECT_THAT(order(rects, rtl), ElementsAreArray(want)) << what;
        // The same page handed over in the reverse order.
        std::vector<PixelRect> reversed(rects.rbegin(), rects.rend());
        std::vector<size_t> want_reversed;
        for (size_t i : want) want_reversed.push_back(rects.size() - 1 - i);
        EXPECT_THAT(order(reversed, rtl), ElementsAreArray(want_reversed)) << what << " reversed";
      }
    }
  }
}

TEST(ReadingOrder, PinwheelFallsBackToRows) {
  const std::vector<PixelRect> pinwheel = {
      {0, 0, 60, 40}, {60, 0, 40, 60}, {40, 60, 60, 40}, {0, 40, 40, 60}};
  EXPECT_THAT(order(pinwheel), ElementsAre(0, 1, 3, 2));
  EXPECT_THAT(order(pinwheel, true), ElementsAre(1, 0, 2, 3));
}

TEST(ReadingOrder, IdenticalRectanglesKeepInputOrder) {
  const std::vector<PixelRect> same(3, PixelRect{10, 10, 50, 50});
  EXPECT_THAT(order(same), ElementsAre(0, 1, 2));
  EXPECT_THAT(order(same, true), ElementsAre(2, 1, 0));
}

TEST(ReadingOrder, OrdersPanelsAndCandidatesAsWholeRecords) {
  std::vector<Panel> panels(2);
  panels[0] = Panel{{PanelFlag::LittleBorder}, std::nullopt, 500, 0, 400, 300, 0.75f};
  panels[1] = Panel{{}, std::nullopt, 0, 0, 400, 300, 1.0f};
  const std::vector<Panel> ordered = order_panels(std::move(panels), false);
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].x, 0u);
  EXPECT_THAT(ordered[1].flags, ElementsAre(PanelFlag::LittleBorder));

  std::vector<PanelCandidate> candidates(2);
  candidates[0].y = 400;
  candidates[0].w = candidates[1].w = 100;
  candidates[0].h = candidates[1].h = 100;
  candidates[0].area = 7;
  const auto raw = order_raw_panels(std::move(candidates), true);
  EXPECT_EQ(raw[1].area, 7u);
}

}  // namespace
}  // namespace qc
