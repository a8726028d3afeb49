/*
 * Runs the end of detection on small hand-made candidates, mostly just on either side of a limit:
 * which ones survive the filters, where the finished panels land on the page and which doubt flags
 * they get. The filters shorten the vector they are given, so a test looks at what is left in that
 * same vector. The flags depend on two masks the size of the work copy, thick ink and paper-like
 * cells, which the flag tests fill to suit the flags they expect.
 */
#include "detect/panel_filters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "detect/hull.h"

namespace qc {
namespace {

using ::testing::ElementsAre;
using F = PanelFlag;

PanelCandidate box(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  PanelCandidate c;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.hull = ByteMask(w, h, 1);
  c.area = uint64_t{w} * h;
  return c;
}

std::vector<PixelRect> rects(const std::vector<PanelCandidate>& cs) {
  std::vector<PixelRect> out;
  for (const auto& c : cs) out.push_back({c.x, c.y, c.w, c.h});
  return out;
}

// A 100 x 100 L-shaped candidate as the hull step makes it.
PanelCandidate l_shape() {
  // The upper right quarter is cut out, leaving 7500 of 10000 cells, so the hull fills 75% of its
  // box and falls under the 97% limit for keeping an outline.
  ByteMask region(100, 100);
  for (size_t r = 0; r < 100; ++r)
    for (size_t c = 0; c < 100; ++c) region.at(c, r) = !(r < 50 && c >= 50);
  return piece_to_candidate(region, {0, 0, 100, 100}, 0, 0, false);
}

// Thick ink along the candidate's box outline, as a drawn panel frame gives.
ByteMask framed(uint32_t w, uint32_t h, const PanelCandidate& c) {
  ByteMask ink(w, h);
  for (uint32_t x = c.x; x < c.x + c.w; ++x) ink.at(x, c.y) = ink.at(x, c.y + c.h - 1) = 1;
  for (uint32_t y = c.y; y < c.y + c.h; ++y) ink.at(c.x, y) = ink.at(c.x + c.w - 1, y) = 1;
  return ink;
}

TEST(SizeFilter, MinimumAreaAndSides) {
  // 0.01f lies just below 0.01, so the exact product is about 9999.9998. It gives 10000 only when
  // rounded to a float before it is truncated; in double precision the result would be 9999.
  EXPECT_EQ(min_candidate_area(1000, 1000, 0.01f), 10000u);
  std::vector<PanelCandidate> cs = {box(0, 0, 100, 100), box(0, 0, 99, 101)};
  retain_large_candidates(cs, 10000, 1000, 1000);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].w, 100u);

  // 3% of the width 960 is 28.8, so 28 fails and 29 passes. A minimum area of 0 leaves the
  // decision to the sides.
  std::vector<PanelCandidate> narrow = {box(0, 0, 28, 500), box(0, 0, 29, 500)};
  retain_large_candidates(narrow, 0, 960, 1200);
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].w, 29u);
}

TEST(Containment, LargerBoxSwallowsMostlyCoveredCandidates) {
  // The second box lies wholly inside the first and goes. The third shares only 20 x 20 of its
  // 2500 cells with it, 16%, and stays. The equal pair cover each other fully, but neither is
  // strictly larger, so both stay.
  std::vector<PanelCandidate> cs = {box(0, 0, 100, 100), box(10, 10, 50, 50), box(80, 80, 50, 50),
                                    box(300, 300, 40, 40), box(300, 300, 40, 40)};
  drop_candidates_inside_larger_box(cs, rects(cs));
  EXPECT_THAT(rects(cs), ElementsAre(PixelRect{0, 0, 100, 100}, PixelRect{80, 80, 50, 50},
                                     PixelRect{300, 300, 40, 40}, PixelRect{300, 300, 40, 40}));
}

TEST(Containment, DroppedCandidateStillDropsSmallerOnes) {
  // Only the boxes in the list can drop a candidate. The 100 x 100 box is not in it, so the 90 x
  // 90 candidate stays, while the listed 90 x 90 box drops the 80 x 80 one.
  std::vector<PanelCandidate> cs = {box(0, 0, 100, 100), box(0, 0, 90, 90), box(0, 0, 80, 80)};
  drop_candidates_inside_larger_box(cs, {{0, 0, 90, 90}, {0, 0, 80, 80}});
  EXPECT_THAT(rects(cs), ElementsAre(PixelRect{0, 0, 100, 100}, PixelRect{0, 0, 90, 90}));
}

TEST(Pad, RoundsHalfAwayFromZero) {
  EXPECT_EQ(panel_pad(1000, 3000, 0.004f), 4);
  // The smaller side counts: 1125 * 0.004 is 4.5, which rounding half to even would turn into 4.
  EXPECT_EQ(panel_pad(2000, 1125, 0.004f), 5);
}

TEST(Pad, WidensABoxToWholePixelsThenPadsAndClips) {
  // Edges 10.2, 20.7, 30.1, 40.0 widen to 10, 20, 31, 40 and with the pad become 7, 17, 34, 43,
  // hence a size of 27 x 26.
  EXPECT_EQ(padded_panel_rect({10.2f, 20.7f, 30.1f, 40.0f}, 3, 100, 100), (PixelRect{7, 17, 27, 26}));
  EXPECT_EQ(padded_panel_rect({2.5f, 1.0f, 99.5f, 50.0f}, 5, 98, 40), (PixelRect{0, 0, 98, 40}));
}

TEST(FinishPanels, ScalesBackPadsAndClips) {
  const uint32_t w = 960, h = 1200;
  const ByteMask ink(w, h), paper(w, h);
  const DetectSettings settings;
  const FinishContext page{2.5f, 2.5f, 5, 2400, 3000, &settings, &ink, &paper, w, h};
  std::vector<Panel> out;
  finish_panels({box(10, 20, 100, 50), box(0, 0, 200, 200), box(860, 1000, 100, 200)}, page, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].rect(), (PixelRect{20, 45, 260, 135}));
  EXPECT_EQ(out[1].rect(), (PixelRect{0, 0, 505, 505}));
  EXPECT_EQ(out[2].rect(), (PixelRect{2145, 2495, 255, 505}));
  EXPECT_FALSE(out[0].shape.has_value());
}

TEST(FinishPanels, ShapeOnlyForNotchedHullsWithOutlinesAllowed) {
  const ByteMask ink(100, 100), paper(100, 100);
  for (bool outline_allowed : {true, false}) {
    DetectSettings settings;
    settings.outline_allowed = outline_allowed;
    const FinishContext page{2.0f, 2.0f, 0, 200, 200, &settings, &ink, &paper, 100, 100};
    std::vector<Panel> out;
    finish_panels({l_shape()}, page, out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].shape.has_value(), outline_allowed);
    EXPECT_EQ(out[0].flags.front(), F::NotchedOutline);
    EXPECT_EQ(out[0].confidence, flags_confidence(out[0].flags));
    if (outline_allowed) {
      EXPECT_EQ(out[0].shape->width, 100u);
      EXPECT_EQ(out[0].shape->cell_w, 2.0f);
      // At 2 source pixels per cell, (190, 10) is cell position (95, 5) in the cut-out quarter and
      // (50, 150) is (25, 75) in the solid part.
      EXPECT_EQ(sample_shape_mask(*out[0].shape, 190, 10), 0.0f);
      EXPECT_EQ(sample_shape_mask(*out[0].shape, 50, 150), 1.0f);
    }
  }
}

TEST(DoubtReasons, FramedFullPanelIsClean) {
  const PanelCandidate c = box(100, 100, 500, 400);
  // With paper everywhere each line counts as blank, but they form one run over the whole box, far
  // longer than the 24 lines allowed for a gutter, so no gutter flag is raised.
  const ByteMask paper(1200, 1200, 1);
  EXPECT_TRUE(panel_doubt_reasons(c, framed(1200, 1200, c), paper, 1200, 1200).empty());
}

TEST(DoubtReasons, BorderlessNotchedSplitSliver) {
  PanelCandidate l = l_shape();
  l.split = true;
  const ByteMask none(1200, 1200), paper(1200, 1200, 1);
  EXPECT_THAT(panel_doubt_reasons(l, none, paper, 1200, 1200),
              ElementsAre(F::NotchedOutline, F::SplitAtBalloon, F::LittleBorder, F::TinyOrSliver));

  // The flagged box is the larger of the two, so its 7:1 proportion decides, not its size; 6:1
  // still passes.
  const PanelCandidate sliver = box(0, 0, 700, 100);
  const PanelCandidate wide = box(0, 0, 600, 100);
  EXPECT_THAT(panel_doubt_reasons(sliver, framed(1200, 1200, sliver), paper, 1200, 1200),
              ElementsAre(F::TinyOrSliver));
  EXPECT_TRUE(panel_doubt_reasons(wide, framed(1200, 1200, wide), paper, 1200, 1200).empty());
}

TEST(GutterLine, LongestRun) {
  EXPECT_EQ(longest_gutter_run(1200), 24u);
  EXPECT_EQ(longest_gutter_run(120), 2u);
}

// 100 lines of length 100, inked except for the blank run [first, end).
LineStats lines_with_blank_run(size_t first, size_t end) {
  LineStats s{std::vector<uint64_t>(100, 100), std::vector<uint64_t>(100, 60),
              std::vector<uint64_t>(100, 0)};
  for (size_t k = first; k < end; ++k) {
    s.m[k] = 0;
    s.o[k] = 100;
  }
  return s;
}

TEST(GutterLine, ShortBlankRunBetweenInkedLines) {
  EXPECT_TRUE(has_gutter_like_line(24, lines_with_blank_run(45, 48), 100));
  EXPECT_FALSE(has_gutter_like_line(24, lines_with_blank_run(5, 8), 100));
  EXPECT_FALSE(has_gutter_like_line(24, lines_with_blank_run(40, 70), 100));
  EXPECT_FALSE(has_gutter_like_line(24, lines_with_blank_run(0, 0), 100));
  EXPECT_FALSE(has_gutter_like_line(24, LineStats{}, 100));
}

TEST(GutterLine, BlankLineTests) {
  // Blank needs N >= 0.6 d and O >= 0.9 N, in floats: 0.6f * 100 lies just above 60.
  EXPECT_THAT(gutter_row_flags({61, 60, 100, 100}, {61, 60, 90, 89}, 100),
              ElementsAre(true, false, true, false));
}

TEST(GutterLine, FlagFromHullStatistics) {
  // A framed 500 x 100 candidate on a 1200-high copy, inked everywhere except rows 45..47.
  const PanelCandidate c = box(0, 0, 500, 100);
  // Paper starts out empty, so a column of the box has at most 3 paper-like cells in 100 and only
  // the rows can raise the flag.
  ByteMask ink(1200, 1200, 1), paper(1200, 1200);
  for (uint32_t y = 45; y < 48; ++y)
    for (uint32_t x = 0; x < 500; ++x) {
      ink.at(x, y) = 0;
      paper.at(x, y) = 1;
    }
  EXPECT_THAT(panel_doubt_reasons(c, ink, paper, 1200, 1200), ElementsAre(F::GutterLikeLine));
}

}  // namespace
}  // namespace qc
