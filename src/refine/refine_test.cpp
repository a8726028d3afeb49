/*
 * Feeds refine_page lists of panels with chosen flags and checks the panels, their order and the
 * counters that come back. A panel's flags set its confidence through flags_confidence, so a test
 * picks which path a panel takes by picking its flags. Most cases run on a blank 1000x1000 page,
 * where searches confirm and the size-dependent limits are round numbers; generated pages serve
 * for a real slanted gutter and a splash panel. leaf_to_panel and build_refine_grid are also
 * tested directly, with sizes small enough to work out by hand.
 */
#include "refine/refine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/page_gen.h"

namespace qc {
namespace {

using F = PanelFlag;

// Confidence comes from the flags and is not given separately, so a test panel cannot have a score
// its flags do not explain. It must be worked out before the flags are moved into the panel.
Panel make_panel(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 std::vector<PanelFlag> flags = {}) {
  Panel p;
  p.x = x;
  p.y = y;
  p.w = w;
  p.h = h;
  p.confidence = flags_confidence(flags);
  p.flags = std::move(flags);
  return p;
}

// This flag alone gives a confidence of 0.55, which is below the 0.6 limit, so refine_page treats
// the panel as doubtful.
Panel tiny(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return make_panel(x, y, w, h, {F::TinyOrSliver});
}

// A page with nothing on it: no search finds a gutter, so every searched panel is confirmed.
Image blank_page() { return make_image(1000, 1000, PixelLayout::Grey, 255); }

// Compares position and size alone, leaving out flags, confidence and shape. The defaulted
// equality also supplies the != used when looking for grown panels.
struct Rect {
  uint32_t x, y, w, h;
  bool operator==(const Rect&) const = default;
};
Rect rect_of(const Panel& p) { return {p.x, p.y, p.w, p.h}; }

// Intersection over union: 1 for identical boxes, 0 for boxes that do not meet. Two 10x10 boxes
// shifted by 5 share 50 of 150 pixels, which gives about 0.33.
float overlap_ratio(const Panel& p, const PixelRect& r) {
  const auto left = std::max(p.x, r.x), right = std::min(p.x + p.w, r.x + r.w);
  const auto top = std::max(p.y, r.y), bottom = std::min(p.y + p.h, r.y + r.h);
  // Must come before the subtractions below: the coordinates are unsigned, so right - left would
  // wrap to a huge width for boxes that lie apart.
  if (left >= right || top >= bottom) return 0.0f;
  const float inter = static_cast<float>(right - left) * static_cast<float>(bottom - top);
  const float uni = static_cast<float>(p.w) * static_cast<float>(p.h) +
                    static_cast<float>(r.w) * static_cast<float>(r.h) - inter;
  return inter / uni;
}

// The panels are listed out of reading order on purpose, with (500, 500) before (0, 0), so sorting
// a page that has no doubtful panel would fail here. NotchedOutline gives exactly 0.6, which still
// counts as confident because the limit is exclusive.
TEST(RefinePage, PageWithoutDoubtComesBackAsItWas) {
  std::vector<Panel> panels = {make_panel(500, 500, 100, 100, {F::NotchedOutline}),
                               make_panel(0, 0, 100, 100, {F::SplitAtBalloon}),
                               make_panel(200, 0, 100, 100)};
  // No image work is done, so even an empty image will do.
  const RefineResult result = refine_page(Image{}, panels, false, 0.004f);
  ASSERT_EQ(result.panels.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rect_of(result.panels[i]), rect_of(panels[i]));
    EXPECT_EQ(result.panels[i].flags, panels[i].flags);
  }
  // The counters are unsigned and cannot cancel each other out, so one sum of zero covers the four
  // of them.
  EXPECT_EQ(result.panels_split + result.pieces + result.fragments_merged + result.slivers_dropped,
            0u);
}

// `expected` and `confidence` describe the panel after the search found no gutter. The confidence
// follows from the flags that remain: 0.6 for a notch, 0.75 for little border, and their product
// when both remain.
struct ConfirmCase {
  std::vector<PanelFlag> flags;
  std::vector<PanelFlag> expected;
  float confidence;
};

// GutterLikeLine and BiggerThanUsual are settled by a search that finds nothing, so they go and
// RecheckedInSecondRound is added, once even if it was there before. A panel with neither of them
// keeps its flags as they were and does not get the mark, as the last two cases show.
TEST(RefinePage, ConfirmedPanelsLoseTheDoubtsTheSearchAnswered) {
  const std::vector<ConfirmCase> cases = {
      {{F::GutterLikeLine}, {F::RecheckedInSecondRound}, 1.0f},
      {{F::NotchedOutline, F::GutterLikeLine, F::BiggerThanUsual},
       {F::NotchedOutline, F::RecheckedInSecondRound},
       0.6f},
      {{F::BiggerThanUsual, F::RecheckedInSecondRound}, {F::RecheckedInSecondRound}, 1.0f},
      {{F::LittleBorder, F::BiggerThanUsual}, {F::LittleBorder, F::RecheckedInSecondRound}, 0.75f},
      // Doubts the search does not answer stay.
      {{F::MuchBiggerThanUsual}, {F::MuchBiggerThanUsual}, 0.55f},
      {{F::NotchedOutline, F::LittleBorder}, {F::NotchedOutline, F::LittleBorder}, 0.6f * 0.75f},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    Panel panel = make_panel(100, 100, 600, 700, c.flags);
    // Six by seven cells of 100 pixels from (100, 100) cover the 600x700 panel exactly. Confirming
    // must keep this shape, whereas merging discards it.
    panel.shape = shape_mask_from_bytes(ByteMask(6, 7, 1), 100.0f, 100.0f, 100.0f, 100.0f);
    const RefineResult result = refine_page(blank_page(), {panel}, false, 0.004f);
    ASSERT_EQ(result.panels.size(), 1u);
    const Panel& out = result.panels[0];
    EXPECT_EQ(out.flags, c.expected);
    EXPECT_EQ(out.confidence, c.confidence);
    EXPECT_EQ(rect_of(out), rect_of(panel));
    EXPECT_TRUE(out.shape.has_value());
    EXPECT_EQ(result.panels_split, 0u);
  }
}

// `dropped` is the expected slivers_dropped. At zero the panel must come back untouched.
struct SliverCase {
  const char* name;
  Panel panel;
  size_t dropped;
};

// A drop needs both a long, thin box and contact with the edge band. The band's inner line counts
// as contact, so x = 10 is dropped and x = 11 is kept. At the bottom it is the far side that
// matters: 985 + 10 = 995 reaches past 990. A ratio of 100 to 10 is thin, 120 to 20 is not.
TEST(RefinePage, TinyPanelsAlongTheEdgeAreDroppedOnlyWhenThin) {
  // The edge band of a 1000-pixel page is 10 pixels wide.
  const std::vector<SliverCase> cases = {
      {"thin, in the band", tiny(5, 100, 10, 100), 1},
      {"thin, on the band's inner line", tiny(10, 100, 10, 100), 1},
      {"thin, touching the bottom band", tiny(100, 985, 100, 10), 1},
      {"six times longer than wide", tiny(5, 100, 20, 120), 0},
      {"thin, just inside the band", tiny(11, 100, 10, 100), 0},
      {"thin, inside the page", tiny(400, 400, 10, 100), 0},
  };
  for (const SliverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RefineResult result = refine_page(blank_page(), {c.panel}, false, 0.004f);
    EXPECT_EQ(result.slivers_dropped, c.dropped);
    // One panel is expected even after a drop, because a page left empty is given a panel for the
    // whole page.
    ASSERT_EQ(result.panels.size(), 1u);
    if (c.dropped == 0) {
      // A fragment with no neighbour stays as it was, still doubtful.
      EXPECT_EQ(rect_of(result.panels[0]), rect_of(c.panel));
      EXPECT_EQ(result.panels[0].flags, c.panel.flags);
      EXPECT_TRUE(result.panels[0].doubtful());
    } else {
      EXPECT_NE(rect_of(result.panels[0]), rect_of(c.panel));
    }
  }
}

// The replacement appears only when nothing else is left. In the last case the sliver ends at y =
// 62 and the other panel starts at 200, so it is dropped without that panel growing or a
// whole-page panel being added.
TEST(RefinePage, APageLeftWithoutPanelsGetsTheWholePage) {
  struct Case {
    const char* name;
    std::vector<Panel> panels;
    size_t dropped;
    Rect expected;  // the page's only panel afterwards
  };
  const Rect whole{0, 0, 1000, 1000};
  const Case cases[] = {
      {"its only panel a sliver", {tiny(100, 2, 800, 60)}, 1, whole},
      {"two slivers", {tiny(100, 2, 800, 60), tiny(2, 300, 60, 500)}, 2, whole},
      {"a sliver beside a panel", {tiny(100, 2, 800, 60), make_panel(100, 200, 800, 700)}, 1,
       {100, 200, 800, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefineResult result = refine_page(blank_page(), c.panels, false, 0.004f);
    EXPECT_EQ(result.slivers_dropped, c.dropped);
    ASSERT_EQ(result.panels.size(), 1u);
    const Panel& p = result.panels[0];
    EXPECT_EQ(rect_of(p), c.expected);
    // The whole page is a plain panel without doubts, as detection makes it.
    EXPECT_TRUE(p.flags.empty());
    EXPECT_FALSE(p.shape.has_value());
    EXPECT_EQ(p.confidence, 1.0f);
  }
}

// `merged` is the expected fragments_merged; `expected` is compared as a list, so order matters as
// well as geometry.
struct MergeCase {
  const char* name;
  std::vector<Panel> fragments;
  size_t merged;
  std::vector<Rect> expected;  // the page's panels afterwards, in reading order
};

// Distance is the straight line between the nearest box sides or corners, and a gap equal to the
// reach still merges. The fragment at x = 450 is 50 from the first panel and 30 from the second,
// so the second grows to 450..800. The diagonal one is 20 away on both axes, about 28.3, so it
// merges although 20 + 20 would be too far. A tie goes to the earlier panel.
TEST(RefinePage, FragmentsMergeIntoTheNearestPanelWithinReach) {
  // Two confident panels 100 pixels apart; the reach on a 1000-pixel page is 30.
  const Rect a{100, 100, 300, 300}, b{500, 100, 300, 300};
  const std::vector<MergeCase> cases = {
      {"nearer to the first", {tiny(420, 150, 20, 20)}, 1, {{100, 100, 340, 300}, b}},
      {"at the reach of the second", {tiny(450, 150, 20, 20)}, 1, {a, {450, 100, 350, 300}}},
      {"equally near to both", {tiny(420, 150, 60, 20)}, 1, {{100, 100, 380, 300}, b}},
      {"diagonal gap of 28", {tiny(420, 420, 10, 10)}, 1, {{100, 100, 330, 330}, b}},
      {"out of reach of both", {tiny(440, 150, 20, 20)}, 0, {a, {440, 150, 20, 20}, b}},
      {"two fragments far from the rest",
       {tiny(100, 700, 20, 20), tiny(130, 700, 20, 20)},
       1,
       {a, b, {100, 700, 50, 20}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Panel> panels = {make_panel(a.x, a.y, a.w, a.h), make_panel(b.x, b.y, b.w, b.h)};
    // Gives the second panel a shape that growing must remove, since the old mask would not cover
    // the enlarged box. The case at the reach of the second panel is the one that tests this.
    panels[1].shape = shape_mask_from_bytes(ByteMask(3, 3, 1), 500.0f, 100.0f, 100.0f, 100.0f);
    // Fragments are appended last, yet the one out of reach is expected between the two panels:
    // the result is put in reading order even when nothing merged.
    for (const Panel& f : c.fragments) panels.push_back(f);
    const RefineResult result = refine_page(blank_page(), panels, false, 0.004f);
    EXPECT_EQ(result.fragments_merged, c.merged);
    std::vector<Rect> rects;
    for (const Panel& p : result.panels) rects.push_back(rect_of(p));
    EXPECT_EQ(rects, c.expected);
    for (const Panel& p : result.panels) {
      // Leaves out untouched panels and whatever still carries the tiny flag, including the two
      // fragments that joined each other. The flags of such a pair are checked in the next test.
      const bool grown = rect_of(p) != a && rect_of(p) != b && !p.has_flag(F::TinyOrSliver);
      if (!grown) continue;
      // The absorbing panel becomes a plain rectangle marked as re-checked, confidence kept.
      EXPECT_FALSE(p.shape.has_value());
      EXPECT_EQ(p.flags, std::vector<PanelFlag>{F::RecheckedInSecondRound});
      EXPECT_EQ(p.confidence, 1.0f);
    }
  }
}

// The absorbing fragment keeps its own doubt and its 0.55 along with the re-checked mark. Joining
// two fragments does not make the result a confident panel.
TEST(RefinePage, AFragmentMayAbsorbALaterOne) {
  const RefineResult result =
      refine_page(blank_page(), {tiny(100, 700, 20, 20), tiny(130, 700, 20, 20)}, false, 0.004f);
  ASSERT_EQ(result.panels.size(), 1u);
  EXPECT_EQ(result.panels[0].flags,
            (std::vector<PanelFlag>{F::TinyOrSliver, F::RecheckedInSecondRound}));
  EXPECT_EQ(result.panels[0].confidence, 0.55f);
}

// At scale 0.5 a cell is 2 pixels wide. The 30x40 leaf at cell (10, 20) becomes 60x80 pixels at
// (20, 40), and padding by 5 on each side gives 70x90 at (15, 35).
TEST(LeafToPanel, PadsClipsAndKeepsAShapeOnlyForPartlyFilledBoxes) {
  RefineGrid grid;
  grid.scale = 0.5f;
  RegionMask full{ByteMask(30, 40, 1), 10, 20};
  Panel p = leaf_to_panel(full, grid, 1000, 1000, 5);
  EXPECT_EQ(rect_of(p), (Rect{15, 35, 70, 90}));
  EXPECT_FALSE(p.shape.has_value());
  EXPECT_EQ(p.flags, std::vector<PanelFlag>{F::RecheckedInSecondRound});
  EXPECT_EQ(p.confidence, 1.0f);

  // Clipped to the page on every side.
  p = leaf_to_panel(RegionMask{ByteMask(50, 50, 1), 0, 0}, grid, 98, 97, 5);
  EXPECT_EQ(rect_of(p), (Rect{0, 0, 98, 97}));

  // 97 of 100 cells is rectangular enough; 96 is not.
  RegionMask leaf{ByteMask(10, 10, 1), 10, 20};
  std::fill_n(leaf.data.begin(), 3, 0);
  EXPECT_FALSE(leaf_to_panel(leaf, grid, 1000, 1000, 0).shape.has_value());
  // The fourth empty cell leaves 96 of 100, below the 97% limit, so a shape now has to be kept.
  leaf.data[3] = 0;
  p = leaf_to_panel(leaf, grid, 1000, 1000, 0);
  ASSERT_TRUE(p.shape.has_value());
  EXPECT_EQ(p.shape->width, 10u);
  EXPECT_EQ(p.shape->origin_x, 20.0f);
  EXPECT_EQ(p.shape->origin_y, 40.0f);
  EXPECT_EQ(p.shape->cell_w, 2.0f);
  EXPECT_FALSE(p.shape->cell(0, 0));
  // Cells 0 to 3 of the first row were cleared, so column 4 is the first filled one. This pins the
  // mask as row by row, with the column as the first argument.
  EXPECT_TRUE(p.shape->cell(4, 0));
}

// Takes a generated page whose true panels are known, hides the gutter by handing in one box
// around the two slanted panels, and expects the search to recover them. Results are compared by
// index, so the reading order is checked too.
TEST(RefinePage, SplitsAPanelHidingASlantedGutter) {
  test::PageStyle style;
  style.width = 1200;
  style.height = 1800;
  const test::GeneratedPage page = test::make_slanted_gutter_page(style);
  ASSERT_EQ(page.panels.size(), 3u);
  // The first detection took the two slanted panels for one.
  const PixelRect& left = page.panels[0];
  const PixelRect& right = page.panels[1];
  const PixelRect& wide = page.panels[2];
  // The box starts at the left panel's corner and runs to the farther right and bottom sides, so
  // that both panels lie inside it.
  const uint32_t x1 = std::max(left.x + left.w, right.x + right.w);
  const uint32_t y1 = std::max(left.y + left.h, right.y + right.h);
  std::vector<Panel> panels = {
      make_panel(left.x, left.y, x1 - left.x, y1 - left.y, {F::GutterLikeLine}),
      make_panel(wide.x, wide.y, wide.w, wide.h)};

  const RefineResult result = refine_page(page.image, panels, false, 0.004f);
  EXPECT_EQ(result.panels_split, 1u);
  EXPECT_EQ(result.pieces, 2u);
  ASSERT_EQ(result.panels.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(overlap_ratio(result.panels[i], page.panels[i]), 0.9f);
  }
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(result.panels[i].flags, std::vector<PanelFlag>{F::RecheckedInSecondRound});
    EXPECT_EQ(result.panels[i].confidence, 1.0f);
    EXPECT_TRUE(result.panels[i].shape.has_value());  // a slanted side leaves part of the box empty
  }
  EXPECT_TRUE(result.panels[2].flags.empty());

  // In manga order the right piece comes first.
  const RefineResult rtl = refine_page(page.image, panels, true, 0.004f);
  ASSERT_EQ(rtl.panels.size(), 3u);
  EXPECT_GT(rtl.panels[0].x, rtl.panels[1].x);
}

// A large panel without a gutter must come back whole, with its doubt removed and its box
// unchanged. The RGB layout also takes the grid through a colour page.
TEST(RefinePage, ConfirmsALargeSplashPanel) {
  test::PageStyle style;
  style.width = 1000;
  style.height = 1500;
  style.layout = PixelLayout::Rgb;
  const test::GeneratedPage page = test::make_splash_page(style);
  const RefineResult result =
      refine_page(page.image, {make_panel(0, 0, 1000, 1500, {F::BiggerThanUsual})}, false, 0.004f);
  ASSERT_EQ(result.panels.size(), 1u);
  EXPECT_EQ(rect_of(result.panels[0]), (Rect{0, 0, 1000, 1500}));
  EXPECT_EQ(result.panels[0].flags, std::vector<PanelFlag>{F::RecheckedInSecondRound});
  EXPECT_EQ(result.panels[0].confidence, 1.0f);
  EXPECT_EQ(result.panels_split, 0u);
}

// 2400 / 3000 gives a scale of 0.8 and a width of 960. Cell (100, 100) looks at source pixel (125,
// 125) in the ink, (700, 400) at (875, 500) in the mid grey, and (500, 2000) at (625, 2500) on the
// paper. With paper at 250 the paper-like limit is 205, so 150 falls short of it.
TEST(BuildRefineGrid, ScalesTheLongSideTo2400AndMarksPaperAndInk) {
  Image page = make_image(1200, 3000, PixelLayout::Grey, 250);
  // Dark ink in the top-left quarter, a block of mid grey (neither) away from the border.
  for (uint32_t y = 0; y < 1500; ++y)
    for (uint32_t x = 0; x < 600; ++x) page.row(y)[x] = 20;
  for (uint32_t y = 200; y < 1000; ++y)
    for (uint32_t x = 700; x < 1000; ++x) page.row(y)[x] = 150;
  const RefineGrid grid = build_refine_grid(page);
  EXPECT_EQ(grid.scale, 0.8f);
  EXPECT_EQ(grid.width, 960u);
  EXPECT_EQ(grid.height, 2400u);
  auto at = [&](size_t col, size_t row) { return row * grid.width + col; };
  EXPECT_TRUE(grid.ink[at(100, 100)]);
  EXPECT_FALSE(grid.background[at(100, 100)]);
  EXPECT_FALSE(grid.ink[at(700, 400)]);
  EXPECT_FALSE(grid.background[at(700, 400)]);
  EXPECT_TRUE(grid.background[at(500, 2000)]);
  EXPECT_FALSE(grid.ink[at(500, 2000)]);

  // The long side already has 2400 pixels, so nothing is scaled. The black page also guards the
  // limit's arithmetic: 0 - 45 has to go negative, and wrapping in an unsigned type would leave no
  // cell paper-like.
  const RefineGrid full = build_refine_grid(make_image(2400, 100, PixelLayout::Rgb, 0));
  EXPECT_EQ(full.scale, 1.0f);
  EXPECT_EQ(full.width, 2400u);
  // Paper of 0: every cell is paper-like (0 >= 0 - 45) and ink (0 <= 0).
  EXPECT_TRUE(
      std::all_of(full.background.begin(), full.background.end(), [](uint8_t v) { return v; }));
}

}  // namespace
}  // namespace qc
