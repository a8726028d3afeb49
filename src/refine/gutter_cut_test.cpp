#include "refine/gutter_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  return RegionMask{ByteMask(w, h, 1), x, y};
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

// The search as defined, cell by cell: every line of every slope traced on its own.
std::optional<GutterCut> traced_best_cut(const RefineGrid& grid, const RegionMask& mask,
                                         CutOrientation orientation) {
  const bool horizontal = orientation == CutOrientation::Horizontal;
  const size_t n_pos = horizontal ? mask.height : mask.width;
  const size_t g = horizontal ? mask.width : mask.height;
  size_t reach =
      static_cast<size_t>(0.012f * static_cast<float>(std::max(grid.width, grid.height)));
  if (reach < 4) reach = 3;
  const size_t margin = std::max(reach, static_cast<size_t>(0.12f * static_cast<float>(n_pos)));
  if (n_pos <= 2 * margin) return std::nullopt;
  std::optional<GutterCut> best;
  for (int i = -24; i <= 24; ++i) {
    const float slope = static_cast<float>(i) * 0.0087f;
    std::vector<uint32_t> lc(n_pos), bc(n_pos), ic(n_pos);
    for (size_t k = 0; k < n_pos; ++k)
      for (size_t t = 0; t < g; ++t) {
        const auto off = static_cast<int64_t>(
            std::round((static_cast<float>(t) - 0.5f * static_cast<float>(g)) * slope));
        const int64_t across = static_cast<int64_t>(k) + off;
        if (across < 0 || across >= static_cast<int64_t>(n_pos)) continue;
        const size_t col = horizontal ? t : static_cast<size_t>(across);
        const size_t row = horizontal ? static_cast<size_t>(across) : t;
        if (mask.data[row * mask.width + col] == 0) continue;
        const size_t cell = (mask.y + row) * grid.width + mask.x + col;
        ++lc[k];
        bc[k] += grid.background[cell];
        ic[k] += grid.ink[cell];
      }
    const float min_covered = 0.6f * static_cast<float>(g);
    auto ratio = [&](size_t k) {
      return static_cast<float>(lc[k]) >= min_covered
                 ? static_cast<float>(ic[k]) / static_cast<float>(lc[k])
                 : 0.0f;
    };
    for (size_t j = margin; j < n_pos - margin; ++j) {
      if (static_cast<float>(lc[j]) < min_covered) continue;
      const float r = static_cast<float>(bc[j]) / static_cast<float>(lc[j]);
      if (r < 0.9f) continue;
      float left = 0.0f, right = 0.0f;
      for (size_t k = j - reach; k < j; ++k) left = std::max(left, ratio(k));
      for (size_t k = j + 1; k <= j + reach; ++k) right = std::max(right, ratio(k));
      if (left < 0.45f || right < 0.45f) continue;
      const float score = r + 0.25f * (left + right);
      if (!best || score > best->score)
        best = GutterCut{slope, static_cast<float>(j), score, orientation};
    }
  }
  return best;
}

TEST(FindBestGutterCut, AgreesWithTracingEveryLine) {
  // Ink pages crossed by a few tilted paper bands, with specks of paper and of mid grey, under
  // masks with a clear corner.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    uint32_t state = seed * 2654435761u;
    auto next = [&state](uint32_t bound) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % bound;
    };
    const size_t w = 60 + next(120), h = 60 + next(120);
    RefineGrid grid;
    grid.width = w;
    grid.height = h;
    grid.background.assign(w * h, 0);
    grid.ink.assign(w * h, 1);
    for (int band = 0; band < 3; ++band) {
      const bool across = next(2) == 0;
      const float at = static_cast<float>(10 + next(static_cast<uint32_t>((across ? h : w) - 20)));
      const float tilt = (static_cast<float>(next(41)) - 20.0f) * 0.01f;
      for (size_t r = 0; r < h; ++r)
        for (size_t c = 0; c < w; ++c) {
          const float along = static_cast<float>(across ? c : r),
                      pos = static_cast<float>(across ? r : c);
          if (std::abs(pos - (at + tilt * along)) < 1.5f) {
            grid.background[r * w + c] = 1;
            grid.ink[r * w + c] = 0;
          }
        }
    }
    for (size_t speck = 0; speck < w * h / 20; ++speck) {
      const size_t cell = next(static_cast<uint32_t>(w * h));
      grid.background[cell] = next(2);
      grid.ink[cell] = 0;
    }
    RegionMask mask = full_mask(next(10), next(10), w - 10 - next(10), h - 10 - next(10));
    const size_t corner = next(static_cast<uint32_t>(mask.width / 2));
    for (size_t r = 0; r < corner; ++r)
      for (size_t c = 0; c + r < corner; ++c) mask.data[r * mask.width + c] = 0;
    for (CutOrientation orientation : {CutOrientation::Horizontal, CutOrientation::Vertical}) {
      const auto fast = find_best_gutter_cut(grid, mask, orientation);
      const auto traced = traced_best_cut(grid, mask, orientation);
      ASSERT_EQ(fast.has_value(), traced.has_value());
      if (!fast) continue;
      EXPECT_EQ(fast->slope, traced->slope);
      EXPECT_EQ(fast->position, traced->position);
      EXPECT_EQ(fast->score, traced->score);
    }
  }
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

TEST(DivideMask, EveryCellFollowsTheExactLine) {
  const RegionMask mask = full_mask(3, 4, 37, 23);
  for (CutOrientation orientation : {CutOrientation::Horizontal, CutOrientation::Vertical}) {
    const bool horizontal = orientation == CutOrientation::Horizontal;
    for (int step = -24; step <= 24; step += 3)
      for (float position : {5.0f, 11.0f, 17.0f}) {
        const float slope = static_cast<float>(step) * 0.0087f;
        const MaskParts parts = divide_mask(mask, {slope, position, 1.0f, orientation});
        ASSERT_TRUE(parts.first && parts.second);
        for (size_t r = 0; r < mask.height; ++r)
          for (size_t c = 0; c < mask.width; ++c) {
            const float half = 0.5f * static_cast<float>(horizontal ? mask.width : mask.height);
            const float along = static_cast<float>(horizontal ? c : r);
            const float v = (along - half) * slope + position;
            const bool first = static_cast<float>(horizontal ? r : c) < v;
            const RegionMask& part = first ? *parts.first : *parts.second;
            const size_t gx = mask.x + c, gy = mask.y + r;
            ASSERT_TRUE(gx >= part.x && gy >= part.y && gx < part.x + part.width &&
                        gy < part.y + part.height);
            EXPECT_EQ(part.data[(gy - part.y) * part.width + (gx - part.x)], 1);
          }
        EXPECT_EQ(parts.first->set_cells() + parts.second->set_cells(), mask.width * mask.height);
      }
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
