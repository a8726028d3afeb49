#include "layout/layout.h"
#include "layout/place_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qc {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// ppi 100 x (1.0 x 10 inches): a page 1000 pixels tall is shown at exactly 1 output pixel per
// source pixel, which keeps the expected numbers readable.
LayoutSettings screen(uint32_t width, uint32_t height) {
  LayoutSettings s;
  s.width = width;
  s.height = height;
  s.ppi = 100;
  s.readable_scale = 1.0f;
  s.print_height = 10.0f;
  s.max_upscale = 1.0f;
  return s;
}

LayoutInputPage page_of(std::vector<PixelRect> rects, uint32_t page_height = 1000) {
  return LayoutInputPage{std::move(rects), page_height};
}

std::vector<OutputPage> lay_out(std::vector<LayoutInputPage> pages, const LayoutSettings& s) {
  return layout_pages(pages, s);
}

std::vector<uint32_t> xs(const OutputPage& page) {
  std::vector<uint32_t> out;
  for (const PanelPlacement& p : page) out.push_back(p.dest_x);
  return out;
}

std::vector<uint32_t> ys(const OutputPage& page) {
  std::vector<uint32_t> out;
  for (const PanelPlacement& p : page) out.push_back(p.dest_y);
  return out;
}

TEST(LayoutRows, RectJoinsTheRowAtSixTenthsOverlap) {
  // The second rect is 10 tall beside a row 20 tall; it joins when they overlap by 6 pixels.
  // Side by side the two are centred as one 200-wide row (x 400 and 500); as separate strips
  // each is centred alone (x 450).
  const LayoutSettings s = screen(1000, 1000);
  auto joined = lay_out({page_of({{0, 0, 100, 20}, {200, 14, 100, 10}})}, s);
  ASSERT_THAT(joined, SizeIs(1));
  EXPECT_THAT(xs(joined[0]), ElementsAre(400u, 500u));

  auto apart = lay_out({page_of({{0, 0, 100, 20}, {200, 15, 100, 10}})}, s);
  ASSERT_THAT(apart, SizeIs(1));
  EXPECT_THAT(xs(apart[0]), ElementsAre(450u, 450u));
}

TEST(LayoutRows, OnlyTheLastRowIsJoined) {
  // The third rect overlaps the first row fully but not the second: it opens a third row.
  auto pages = lay_out({page_of({{0, 0, 100, 100}, {0, 200, 100, 100}, {200, 0, 100, 100}})},
                       screen(1000, 1000));
  ASSERT_THAT(pages, SizeIs(1));
  EXPECT_THAT(xs(pages[0]), ElementsAre(450u, 450u, 450u));
  EXPECT_THAT(ys(pages[0]), ElementsAre(350u, 450u, 550u));
}

TEST(LayoutStrips, RowStaysTogetherDownToNineTenthsOfTheTarget) {
  // Two 100-wide panels on a 180-wide screen fit side by side at exactly 0.9 of the target.
  auto kept = lay_out({page_of({{0, 0, 100, 100}, {100, 0, 100, 100}})}, screen(180, 1000));
  ASSERT_THAT(kept, SizeIs(1));
  EXPECT_THAT(kept[0],
              ElementsAre(PanelPlacement{0, 0, {0, 0, 100, 100}, 0, 455, 90, 90, false},
                          PanelPlacement{0, 1, {100, 0, 100, 100}, 90, 455, 90, 90, false}));

  // One pixel narrower: each panel becomes its own strip at the full target scale, centred with
  // the half pixel rounded away from zero ((179 - 100) / 2 = 39.5 gives 40).
  auto split = lay_out({page_of({{0, 0, 100, 100}, {100, 0, 100, 100}})}, screen(179, 1000));
  ASSERT_THAT(split, SizeIs(1));
  EXPECT_THAT(split[0],
              ElementsAre(PanelPlacement{0, 0, {0, 0, 100, 100}, 40, 400, 100, 100, false},
                          PanelPlacement{0, 1, {100, 0, 100, 100}, 40, 500, 100, 100, false}));
}

struct TurnCase {
  const char* name;
  bool rotate;
  uint32_t screen_w, screen_h;
  PixelRect panel;
  uint32_t page_height;
  bool rotated;
};

class LayoutTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(LayoutTurn, TurnsOnlyWhenItGainsMoreThanAFifth) {
  const TurnCase& c = GetParam();
  LayoutSettings s = screen(c.screen_w, c.screen_h);
  s.rotate = c.rotate;
  auto pages = lay_out({page_of({c.panel}, c.page_height)}, s);
  ASSERT_THAT(pages, SizeIs(1));
  ASSERT_THAT(pages[0], SizeIs(1));
  const PanelPlacement& p = pages[0][0];
  EXPECT_EQ(p.rotated, c.rotated);
  EXPECT_EQ(p.crop, c.panel);
  EXPECT_LE(p.dest_w, c.screen_w);
  EXPECT_LE(p.dest_h, c.screen_h);
}

// A 1000 x 100 panel on a page 100 tall (target 10): unturned it reaches 500 / 1000 = 0.5,
// turned 600 / 1000 = 0.6 on a 600-tall screen, which is exactly 1.2 times as much.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTurn,
    ::testing::Values(TurnCase{"exactly_1_2_stays", true, 500, 600, {0, 0, 1000, 100}, 100, false},
                      TurnCase{"above_1_2_turns", true, 500, 601, {0, 0, 1000, 100}, 100, true},
                      TurnCase{"switch_off", false, 500, 601, {0, 0, 1000, 100}, 100, false},
                      TurnCase{"square", true, 500, 2000, {0, 0, 1000, 1000}, 100, false},
                      TurnCase{"tall", true, 500, 2000, {0, 0, 100, 1000}, 100, false},
                      TurnCase{"near_target", true, 960, 2000, {0, 0, 1000, 100}, 1000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutTurn, TurnedPanelFillsThePageItStandsOn) {
  LayoutSettings s = screen(500, 601);
  s.rotate = true;
  auto pages = lay_out({page_of({{0, 0, 1000, 100}}, 100)}, s);
  ASSERT_THAT(pages, SizeIs(1));
  EXPECT_THAT(pages[0],
              ElementsAre(PanelPlacement{0, 0, {0, 0, 1000, 100}, 220, 0, 60, 601, true}));
}

TEST(LayoutPacking, RotatedStripStandsAlone) {
  // small, wide (turned), small: three output pages although all would fit on one.
  LayoutSettings s = screen(500, 2000);
  s.rotate = true;
  auto pages = lay_out({page_of({{0, 0, 50, 10}, {0, 100, 1000, 100}, {0, 300, 50, 10}}, 100)}, s);
  ASSERT_THAT(pages, SizeIs(3));
  EXPECT_THAT(pages[0], ElementsAre(Field(&PanelPlacement::panel, 0u)));
  EXPECT_THAT(pages[1], ElementsAre(Field(&PanelPlacement::rotated, true)));
  EXPECT_THAT(pages[2], ElementsAre(Field(&PanelPlacement::panel, 2u)));
}

TEST(LayoutPacking, ExactFitSharesThePageOneMoreStartsAnother) {
  // Two 100-tall strips and a gap of 10 fill 210 exactly: one page, no enlargement, stack at the
  // top margin.
  LayoutSettings s = screen(1000, 220);
  s.gap = 10;
  s.margin = 5;
  s.max_upscale = 2.0f;
  auto fit = lay_out({page_of({{0, 0, 100, 100}, {0, 500, 100, 100}})}, s);
  ASSERT_THAT(fit, SizeIs(1));
  EXPECT_THAT(ys(fit[0]), ElementsAre(5u, 115u));
  EXPECT_THAT(fit[0], ElementsAre(Field(&PanelPlacement::dest_h, 100u),
                                  Field(&PanelPlacement::dest_h, 100u)));

  // One pixel less: two pages, each strip alone and enlarged by exactly max_upscale.
  s.height = 219;
  auto apart = lay_out({page_of({{0, 0, 100, 100}, {0, 500, 100, 100}})}, s);
  ASSERT_THAT(apart, SizeIs(2));
  for (const OutputPage& page : apart) {
    EXPECT_THAT(page, ElementsAre(AllOf(Field(&PanelPlacement::dest_w, 200u),
                                        Field(&PanelPlacement::dest_h, 200u),
                                        Field(&PanelPlacement::dest_x, 400u))));
  }
}

TEST(LayoutPacking, PageBreakKeepsSourcePagesApart) {
  const std::vector<LayoutInputPage> input = {page_of({{0, 0, 100, 100}}),
                                              page_of({{0, 0, 100, 100}})};
  LayoutSettings s = screen(1000, 1000);
  auto shared = layout_pages(input, s);
  ASSERT_THAT(shared, SizeIs(1));
  EXPECT_THAT(shared[0],
              ElementsAre(Field(&PanelPlacement::page, 0u), Field(&PanelPlacement::page, 1u)));
  s.page_break = true;
  auto broken = layout_pages(input, s);
  ASSERT_THAT(broken, SizeIs(2));
  EXPECT_THAT(broken[1], ElementsAre(Field(&PanelPlacement::page, 1u)));
}

TEST(LayoutPages, EmptyPagesKeepTheirIndex) {
  EXPECT_THAT(lay_out({}, screen(100, 100)), IsEmpty());
  EXPECT_THAT(lay_out({page_of({}), page_of({})}, screen(100, 100)), IsEmpty());
  auto pages = lay_out({page_of({}), page_of({{10, 20, 30, 40}})}, screen(1000, 1000));
  ASSERT_THAT(pages, SizeIs(1));
  EXPECT_THAT(pages[0],
              ElementsAre(AllOf(Field(&PanelPlacement::page, 1u), Field(&PanelPlacement::panel, 0u),
                                Field(&PanelPlacement::crop, PixelRect{10, 20, 30, 40}))));
}

TEST(LayoutPages, MarginOfHalfTheScreenLeavesOnePixel) {
  // A 1-wide panel still shows at full scale in the 1-pixel column, never at 0.
  for (uint32_t margin : {50u, 60u}) {
    LayoutSettings s = screen(100, 1000);
    s.margin = margin;
    s.height = 1000 + 2 * margin;
    auto pages = lay_out({page_of({{0, 0, 1, 100}})}, s);
    ASSERT_THAT(pages, SizeIs(1));
    EXPECT_THAT(pages[0], ElementsAre(AllOf(Field(&PanelPlacement::dest_w, 1u),
                                            Field(&PanelPlacement::dest_h, 100u),
                                            Field(&PanelPlacement::dest_x, margin))));
  }
}

TEST(LayoutPages, LargePanelsShrinkInsideTheScreen) {
  // Panels far larger than the screen, tall and wide, on pages of several heights.
  LayoutSettings s = screen(600, 800);
  s.margin = 8;
  s.gap = 6;
  s.max_upscale = 3.0f;
  s.rotate = true;
  auto pages =
      lay_out({page_of({{0, 0, 5000, 300}, {0, 400, 300, 9000}, {10, 10, 4000, 4000}}, 700),
               page_of({{0, 0, 20, 20}, {30, 0, 20, 25}, {60, 0, 2000, 30}}, 3000)},
              s);
  size_t placed = 0;
  for (const OutputPage& page : pages) {
    for (const PanelPlacement& p : page) {
      ++placed;
      EXPECT_GE(p.dest_w, 1u);
      EXPECT_GE(p.dest_h, 1u);
      EXPECT_LE(p.dest_x + p.dest_w, s.width - s.margin + 1);
      EXPECT_LE(p.dest_y + p.dest_h, s.height - s.margin + 1);
    }
  }
  EXPECT_EQ(placed, 6u);
}

LayoutRowCandidate strip(std::vector<PixelRect> rects, float scale, bool rotated = false,
                         size_t first_panel = 0) {
  return LayoutRowCandidate{std::move(rects), 3, first_panel, scale, rotated};
}

TEST(PlaceOutputPage, TurnedPlacementSwapsTheSize) {
  auto page = layout_output_page({strip({{7, 9, 300, 200}}, 2.0f, true)}, screen(1000, 1000),
                                 1000.0f, 1000.0f);
  EXPECT_THAT(page, ElementsAre(PanelPlacement{3, 0, {7, 9, 300, 200}, 300, 200, 400, 600, true}));
}

TEST(PlaceOutputPage, EnlargesByAtMostMaxUpscale) {
  LayoutSettings s = screen(1000, 1000);
  s.max_upscale = 1.5f;
  auto capped = layout_output_page({strip({{0, 0, 100, 100}}, 1.0f)}, s, 1000.0f, 1000.0f);
  EXPECT_THAT(capped, ElementsAre(AllOf(Field(&PanelPlacement::dest_w, 150u),
                                        Field(&PanelPlacement::dest_x, 425u))));
  // The width limit comes first: 400 wide on a 600-wide area.
  s.max_upscale = 4.0f;
  auto wide = layout_output_page({strip({{0, 0, 400, 100}}, 1.0f)}, s, 600.0f, 1000.0f);
  EXPECT_THAT(wide, ElementsAre(AllOf(Field(&PanelPlacement::dest_w, 600u),
                                      Field(&PanelPlacement::dest_h, 150u))));
}

TEST(PlaceOutputPage, ShortPanelIsCentredInItsStrip) {
  auto page = layout_output_page({strip({{0, 0, 100, 200}, {100, 0, 100, 100}}, 1.0f)},
                                 screen(1000, 1000), 1000.0f, 1000.0f);
  EXPECT_THAT(page,
              ElementsAre(PanelPlacement{3, 0, {0, 0, 100, 200}, 400, 400, 100, 200, false},
                          PanelPlacement{3, 1, {100, 0, 100, 100}, 500, 450, 100, 100, false}));
}

TEST(PlaceOutputPage, HalfPixelRoundsAwayFromZero) {
  // (1000 - 979) / 2 = 10.5 becomes 11; margin 0.
  auto page =
      layout_output_page({strip({{0, 0, 979, 10}}, 1.0f)}, screen(1000, 1000), 1000.0f, 1000.0f);
  EXPECT_THAT(page, ElementsAre(Field(&PanelPlacement::dest_x, 11u)));
}

TEST(PlaceOutputPage, RightToLeftMirrorsTheStrip) {
  LayoutSettings s = screen(1000, 1000);
  s.rtl = true;
  s.gap = 10;
  auto page = layout_output_page(
      {strip({{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}}, 1.0f, false, 4)}, s,
      1000.0f, 1000.0f);
  // Reading order A, B, C ends up C, B, A from the left; the list runs rightmost first.
  EXPECT_THAT(
      page,
      ElementsAre(AllOf(Field(&PanelPlacement::panel, 4u), Field(&PanelPlacement::dest_x, 560u)),
                  AllOf(Field(&PanelPlacement::panel, 5u), Field(&PanelPlacement::dest_x, 450u)),
                  AllOf(Field(&PanelPlacement::panel, 6u), Field(&PanelPlacement::dest_x, 340u))));
}

TEST(PlaceOutputPage, RightToLeftOrdersByHeightFirst) {
  // A (short) is right of B (tall) but sits lower, so B comes first; the lower strip comes last.
  LayoutSettings s = screen(1000, 1000);
  s.rtl = true;
  auto page = layout_output_page({strip({{0, 0, 100, 100}, {100, 0, 100, 200}}, 1.0f),
                                  strip({{0, 300, 100, 100}}, 1.0f, false, 2)},
                                 s, 1000.0f, 1000.0f);
  EXPECT_THAT(
      page,
      ElementsAre(AllOf(Field(&PanelPlacement::panel, 1u), Field(&PanelPlacement::dest_y, 350u)),
                  AllOf(Field(&PanelPlacement::panel, 0u), Field(&PanelPlacement::dest_y, 400u),
                        Field(&PanelPlacement::dest_x, 500u)),
                  AllOf(Field(&PanelPlacement::panel, 2u), Field(&PanelPlacement::dest_y, 550u))));
}

TEST(PlaceOutputPage, TinyPanelKeepsOnePixel) {
  auto page = layout_output_page({strip({{0, 0, 100, 100}, {0, 0, 1, 1}}, 0.1f)},
                                 screen(1000, 1000), 1000.0f, 1000.0f);
  EXPECT_THAT(
      page,
      ElementsAre(AllOf(Field(&PanelPlacement::dest_w, 10u), Field(&PanelPlacement::dest_h, 10u)),
                  AllOf(Field(&PanelPlacement::dest_w, 1u), Field(&PanelPlacement::dest_h, 1u))));
}

TEST(PlaceOutputPage, SizeNeverExceedsTheScreen) {
  // The strip is wider than the screen the caller claims; sizes are capped to the screen.
  auto page =
      layout_output_page({strip({{0, 0, 100, 50}}, 1.0f)}, screen(40, 30), 1000.0f, 1000.0f);
  EXPECT_THAT(page, ElementsAre(AllOf(Field(&PanelPlacement::dest_w, 40u),
                                      Field(&PanelPlacement::dest_h, 30u))));
}

}  // namespace
}  // namespace qc
