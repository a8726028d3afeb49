#include "refine/gutter_cut.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qc {
namespace {

using CellTest = std::function<bool(size_t col, size_t row)>;

// A grid that is ink everywhere except where `paper` holds.
RefineGrid ink_grid_with_paper(size_t w, size_t h, const CellTest& paper) {
  RefineGrid grid;
  grid.width = w;
  grid.height = h;
  grid.background.resize(w * h);
  grid.ink.resize(w * h);
  for (size_t row = 0; row < h; ++row)
    for (size_t col = 0; col < w; ++col) {
      const bool light = paper(col, row);
      grid.background[row * w + col] = light;
      grid.ink[row * w + col] = !light;
    }
  return grid;
}

RegionMask full_mask(size_t x, size_t y, size_t w, size_t h) {
  return RegionMask{std::vector<uint8_t>(w * h, 1), x, y, w, h};
}

// Swaps columns and rows, so each horizontal case also checks the vertical search.
CellTest transposed(const CellTest& test) {
  return [test](size_t col, size_t row) { return test(row, col); };
}

struct SearchCase {
  const char* name;
  size_t mask_rows;  // the mask spans the grid's full width, from row 0
  CellTest paper;    // in mask coordinates, horizontal orientation
  bool found;
  float position;
};

TEST(FindBestGutterCut, FindsStraightGuttersInBothOrientations) {
  const float flattest_negative = -1.0f * 0.0087f;
  const std::vector<SearchCase> cases = {
      // One paper row: slopes of one step round to the same line, the most negative one wins.
      {"one paper row", 100, [](size_t, size_t r) { return r == 50; }, true, 50.0f},
      // Two paper rows score the same; the smaller position wins.
      {"two paper rows", 100, [](size_t, size_t r) { return r == 50 || r == 51; }, true, 50.0f},
      {"paper row off centre", 100, [](size_t, size_t r) { return r == 30; }, true, 30.0f},
      // A blank band below the last ink: paper lines with ink on one side only.
      {"ink on one side only", 100, [](size_t, size_t r) { return r >= 50; }, false, 0.0f},
      {"no paper at all", 100, [](size_t, size_t) { return false; }, false, 0.0f},
      // Seven rows leave the single position 3 between the margins; six leave none.
      {"seven rows", 7, [](size_t, size_t r) { return r == 3; }, true, 3.0f},
      {"six rows", 6, [](size_t, size_t r) { return r == 3; }, false, 0.0f},
  };
  for (const SearchCase& c : cases) {
    for (CutOrientation orientation : {CutOrientation::Horizontal, CutOrientation::Vertical}) {
      SCOPED_TRACE(std::string(c.name) +
                   (orientation == CutOrientation::Vertical ? " (vertical)" : ""));
      const bool vertical = orientation == CutOrientation::Vertical;
      const RefineGrid grid = vertical ? ink_grid_with_paper(c.mask_rows, 100, transposed(c.paper))
                                       : ink_grid_with_paper(100, c.mask_rows, c.paper);
      const RegionMask mask = full_mask(0, 0, grid.width, grid.height);
      const auto cut = find_best_gutter_cut(grid, mask, orientation);
      ASSERT_EQ(cut.has_value(), c.found);
      if (!cut) continue;
      EXPECT_EQ(cut->position, c.position);
      EXPECT_EQ(cut->slope, flattest_negative);
      EXPECT_EQ(cut->orientation, orientation);
      EXPECT_FLOAT_EQ(cut->score, 1.0f + 0.25f * 2.0f);
      // A paper line crossing the other way is no gutter: every column meets ink.
      const auto other = vertical ? CutOrientation::Horizontal : CutOrientation::Vertical;
      EXPECT_FALSE(find_best_gutter_cut(grid, mask, other).has_value());
    }
  }
}

TEST(FindBestGutterCut, FollowsATiltedGutter) {
  // Paper along row = 50 + 0.1 * (col - 50): about 11.5 slope steps.
  const RefineGrid grid = ink_grid_with_paper(100, 100, [](size_t c, size_t r) {
    const float line = 50.0f + 0.1f * (static_cast<float>(c) - 50.0f);
    return std::abs(static_cast<float>(r) - line) <= 1.0f;
  });
  const auto cut =
      find_best_gutter_cut(grid, full_mask(0, 0, 100, 100), CutOrientation::Horizontal);
  ASSERT_TRUE(cut.has_value());
  EXPECT_NEAR(cut->slope, 0.1f, 0.0087f * 2);
  EXPECT_NEAR(cut->position, 50.0f, 1.0f);
}

TEST(FindBestGutterCut, ClearCellsNeverCount) {
  const RefineGrid grid = ink_grid_with_paper(100, 100, [](size_t, size_t r) { return r == 50; });
  // The three rows above the gutter lose 41% of their cells, so their ink counts for nothing.
  RegionMask mask = full_mask(0, 0, 100, 100);
  for (size_t r = 47; r < 50; ++r)
    for (size_t c = 59; c < 100; ++c) mask.data[r * 100 + c] = 0;
  EXPECT_FALSE(find_best_gutter_cut(grid, mask, CutOrientation::Horizontal).has_value());
  // Exactly 60 cells fall short too: the float 0.6 times 100 lies just above 60.
  for (size_t r = 47; r < 50; ++r) mask.data[r * 100 + 59] = 1;
  EXPECT_FALSE(find_best_gutter_cut(grid, mask, CutOrientation::Horizontal).has_value());
  for (size_t r = 47; r < 50; ++r) mask.data[r * 100 + 60] = 1;
  EXPECT_TRUE(find_best_gutter_cut(grid, mask, CutOrientation::Horizontal).has_value());
}

TEST(FindBestGutterCut, ReadsTheGridAtTheMaskPosition) {
  // The mask sits at (20, 40) on a larger grid whose paper row is grid row 90.
  const RefineGrid grid = ink_grid_with_paper(200, 200, [](size_t, size_t r) { return r == 90; });
  const auto cut =
      find_best_gutter_cut(grid, full_mask(20, 40, 120, 100), CutOrientation::Horizontal);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->position, 50.0f);
}

TEST(DivideMask, TiltedCutGivesOverlappingBoxesAndDisjointCells) {
  const RegionMask mask = full_mask(5, 7, 10, 10);
  const GutterCut cut{0.2f, 5.0f, 1.0f, CutOrientation::Horizontal};
  const MaskParts parts = divide_mask(mask, cut);
  ASSERT_TRUE(parts.first && parts.second);
  const RegionMask& top = *parts.first;
  const RegionMask& bottom = *parts.second;
  // Column 0 parts at row 4 (v = 4), column 9 at row 6 (v = 5.8).
  EXPECT_EQ(top.x, 5u);
  EXPECT_EQ(top.y, 7u);
  EXPECT_EQ(top.width, 10u);
  EXPECT_EQ(top.height, 6u);
  EXPECT_EQ(bottom.x, 5u);
  EXPECT_EQ(bottom.y, 7u + 4u);
  EXPECT_EQ(bottom.height, 6u);
  EXPECT_EQ(top.set_cells() + bottom.set_cells(), 100u);
  for (size_t r = 0; r < 10; ++r)
    for (size_t c = 0; c < 10; ++c) {
      const bool in_top = r < top.height && top.data[r * top.width + c] == 1;
      const bool in_bottom = r >= 4 && bottom.data[(r - 4) * bottom.width + c] == 1;
      EXPECT_NE(in_top, in_bottom) << c << "," << r;
    }
}

TEST(DivideMask, SkipsClearCellsAndCropsToEachPart) {
  RegionMask mask = full_mask(0, 0, 4, 4);
  mask.data = {0, 0, 0, 0,  //
               0, 1, 0, 0,  //
               0, 0, 0, 0,  //
               0, 0, 1, 1};
  const MaskParts parts = divide_mask(mask, {0.0f, 2.0f, 1.0f, CutOrientation::Horizontal});
  ASSERT_TRUE(parts.first && parts.second);
  EXPECT_EQ(parts.first->x, 1u);
  EXPECT_EQ(parts.first->y, 1u);
  EXPECT_EQ(parts.first->data, std::vector<uint8_t>{1});
  EXPECT_EQ(parts.second->x, 2u);
  EXPECT_EQ(parts.second->y, 3u);
  EXPECT_EQ(parts.second->data, (std::vector<uint8_t>{1, 1}));
  // Everything on one side of the line: the other part does not exist.
  EXPECT_FALSE(divide_mask(mask, {0.0f, 0.0f, 1.0f, CutOrientation::Horizontal}).first);
  EXPECT_FALSE(divide_mask(mask, {0.0f, 9.0f, 1.0f, CutOrientation::Vertical}).second);
}

struct LeafBox {
  size_t x, y, w, h;
  bool operator==(const LeafBox&) const = default;
};

std::vector<LeafBox> leaf_boxes(const RefineGrid& grid, RegionMask mask, uint32_t depth) {
  std::vector<RegionMask> leaves;
  split_mask_recursive(grid, std::move(mask), depth, leaves);
  std::vector<LeafBox> boxes;
  for (const RegionMask& leaf : leaves) boxes.push_back({leaf.x, leaf.y, leaf.width, leaf.height});
  return boxes;
}

TEST(SplitMaskRecursive, EqualScoresCutVerticallyFirstAndListLeavesDepthFirst) {
  // A paper cross: both orientations score alike, so the vertical cut comes first, and the
  // left half's two leaves come before the right half's.
  const RefineGrid grid =
      ink_grid_with_paper(100, 100, [](size_t c, size_t r) { return c == 50 || r == 50; });
  const std::vector<LeafBox> boxes = leaf_boxes(grid, full_mask(0, 0, 100, 100), 0);
  ASSERT_EQ(boxes.size(), 4u);
  auto centre = [](const LeafBox& b) { return std::pair(b.x + b.w / 2, b.y + b.h / 2); };
  EXPECT_LT(centre(boxes[0]).first, 50u);
  EXPECT_LT(centre(boxes[0]).second, 50u);
  EXPECT_LT(centre(boxes[1]).first, 50u);
  EXPECT_GT(centre(boxes[1]).second, 50u);
  EXPECT_GT(centre(boxes[2]).first, 50u);
  EXPECT_LT(centre(boxes[2]).second, 50u);
  EXPECT_GT(centre(boxes[3]).first, 50u);
  EXPECT_GT(centre(boxes[3]).second, 50u);
}

TEST(SplitMaskRecursive, StopsAtDepthThree) {
  const RefineGrid grid =
      ink_grid_with_paper(100, 100, [](size_t c, size_t r) { return c == 50 || r == 50; });
  EXPECT_EQ(leaf_boxes(grid, full_mask(0, 0, 100, 100), 2).size(), 2u);
  const std::vector<LeafBox> one = leaf_boxes(grid, full_mask(0, 0, 100, 100), 3);
  EXPECT_EQ(one, (std::vector<LeafBox>{{0, 0, 100, 100}}));

  // Fifteen gutters, but three levels of cuts. The smallest position wins at every level, so the
  // tree is lopsided: the first cut (column 50) leaves two leaves on its left and four on its
  // right.
  const RefineGrid strips =
      ink_grid_with_paper(320, 100, [](size_t c, size_t) { return c % 20 == 10 && c > 10; });
  EXPECT_EQ(leaf_boxes(strips, full_mask(0, 0, 320, 100), 0).size(), 6u);
}

struct AcceptanceCase {
  const char* name;
  size_t grid_side;  // square grid; the mask is its top-left corner
  size_t mask_w, mask_h;
  size_t gutter_row;
  size_t narrow_cols;  // rows above gutter_row - 3 keep only this many columns (0: all)
  size_t leaves;
};

TEST(SplitMaskRecursive, AcceptsACutOnlyWithEnoughCellsOnBothSides) {
  const std::vector<AcceptanceCase> cases = {
      // 1000 cells on each side against 3% of 100 x 100 = 300.
      {"small grid", 100, 100, 20, 10, 0, 2},
      // The same mask on a 400 x 400 grid: 3% is 4800 cells, more than either side holds.
      {"large grid", 400, 100, 20, 10, 0, 1},
      // Top part: 17 rows of 40 cells, 3 full rows, half of the gutter row: 1030 of 8980 (11.5%).
      {"top under 12%", 100, 100, 100, 20, 40, 1},
      // 45 cells in the narrow rows: 1115 of 9065 (12.3%).
      {"top over 12%", 100, 100, 100, 20, 45, 2},
  };
  for (const AcceptanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RefineGrid grid = ink_grid_with_paper(
        c.grid_side, c.grid_side, [&](size_t, size_t r) { return r == c.gutter_row; });
    RegionMask mask = full_mask(0, 0, c.mask_w, c.mask_h);
    if (c.narrow_cols > 0)
      for (size_t r = 0; r + 3 < c.gutter_row; ++r)
        for (size_t col = c.narrow_cols; col < c.mask_w; ++col) mask.data[r * c.mask_w + col] = 0;
    EXPECT_EQ(leaf_boxes(grid, std::move(mask), 0).size(), c.leaves);
  }
}

}  // namespace
}  // namespace qc
