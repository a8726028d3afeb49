/*
 * Checks the cut on small masks painted with ones, comparing the pieces and their order exactly.
 * The XyCut cases pass a whole mask through one helper at 35% coverage and vary the blocks, band
 * minimums or starting depth.
 */
#include "detect/region_cut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qc {
namespace {

using ::testing::ElementsAre;

void fill(ByteMask& m, size_t x, size_t y, size_t w, size_t h) {
  for (size_t r = y; r < y + h; ++r)
    for (size_t c = x; c < x + w; ++c) m.at(c, r) = 1;
}

std::vector<PixelRect> cut(const ByteMask& m, size_t min_col, size_t min_row,
                           uint32_t depth = 0) {
  std::vector<PixelRect> out;
  xy_cut_split(m, {0, 0, static_cast<uint32_t>(m.width), static_cast<uint32_t>(m.height)}, 0.35f,
               min_col, min_row, depth, out);
  return out;
}

TEST(ProfileSegments, BridgesSingleGaps) {
  const std::vector<uint64_t> p = {5, 0, 5, 0, 0, 5};
  EXPECT_THAT(profile_segments(p, 1, 1), ElementsAre(Segment{0, 3}, Segment{5, 6}));
  EXPECT_THAT(profile_segments(p, 1, 2), ElementsAre(Segment{0, 6}));
  EXPECT_THAT(profile_segments({1, 0, 0, 1}, 0, 1), ElementsAre(Segment{0, 1}, Segment{3, 4}));
  EXPECT_TRUE(profile_segments({0, 0}, 0, 1).empty());
}

TEST(CutParams, BandsFromTheWorkSize) {
  const CutParams p = cut_params(1000, 1000, 0.35f);
  EXPECT_EQ(p.min_row_band, 60u);
  EXPECT_EQ(p.min_column_band, 80u);
}

TEST(XyCut, FullBlockIsOnePiece) {
  EXPECT_THAT(cut(ByteMask(100, 100, 1), 80, 60), ElementsAre(PixelRect{0, 0, 100, 100}));
}

TEST(XyCut, BlocksJoinedByAThinBridge) {
  // Two 100 x 100 blocks, a gap of 20 rows crossed by a 10-cell-wide column.
  ByteMask m(100, 220);
  fill(m, 0, 0, 100, 100);
  fill(m, 0, 120, 100, 100);
  // Bridge rows hold 10 cells: above the trim limit of 2 but not above the split limit of 35, so
  // they separate the bands and end up in neither piece.
  fill(m, 45, 100, 10, 20);
  EXPECT_THAT(cut(m, 80, 60), ElementsAre(PixelRect{0, 0, 100, 100}, PixelRect{0, 120, 100, 100}));
}

TEST(XyCut, NoCutAcrossOneRowOrIntoShortBands) {
  ByteMask one_row(100, 201);
  fill(one_row, 0, 0, 100, 100);
  // Rows 99 and 101 are 2 apart, so the empty row 100 is bridged.
  fill(one_row, 0, 101, 100, 100);
  EXPECT_THAT(cut(one_row, 80, 60), ElementsAre(PixelRect{0, 0, 100, 201}));

  ByteMask short_band(100, 170);
  fill(short_band, 0, 0, 100, 100);
  // 50 rows are fewer than the minimum of 60, so both bands merge and nothing is cut.
  fill(short_band, 0, 120, 100, 50);
  EXPECT_THAT(cut(short_band, 80, 60), ElementsAre(PixelRect{0, 0, 100, 170}));
}

TEST(XyCut, SideBySideBlocksCutIntoColumns) {
  ByteMask m(230, 100);
  fill(m, 0, 0, 100, 100);
  fill(m, 130, 0, 100, 100);
  fill(m, 100, 40, 30, 5);  // a balloon tail across the gutter
  // Each row holds at least 200 of 230 cells, which makes one row band and leaves the cut to the
  // columns; tail columns hold 5 cells against a limit of 35.
  EXPECT_THAT(cut(m, 80, 60), ElementsAre(PixelRect{0, 0, 100, 100}, PixelRect{130, 0, 100, 100}));
}

TEST(XyCut, TrimThresholds) {
  // 120 wide: rows with at most 2 set cells are margin.
  ByteMask wide(120, 50);
  fill(wide, 0, 10, 120, 30);
  fill(wide, 0, 0, 2, 10);
  EXPECT_THAT(cut(wide, 1000, 1000), ElementsAre(PixelRect{0, 10, 120, 30}));
  // 49 wide: only empty rows are.
  ByteMask narrow(49, 50);
  fill(narrow, 0, 10, 49, 30);
  fill(narrow, 0, 5, 1, 1);
  EXPECT_THAT(cut(narrow, 1000, 1000), ElementsAre(PixelRect{0, 5, 49, 35}));
}

TEST(XyCut, ThinDiagonalGivesNoPiece) {
  ByteMask m(200, 100);
  for (size_t i = 0; i < 100; ++i) m.at(2 * i, i) = 1;
  // Each row holds 1 cell and the trim limit is 200 / 50 = 4, so the whole mask counts as margin.
  EXPECT_TRUE(cut(m, 1, 1).empty());
}

TEST(XyCut, DepthLimitAppendsTrimmed) {
  ByteMask m(100, 220);
  fill(m, 0, 0, 100, 100);
  fill(m, 0, 120, 100, 100);
  // Starting at depth 12 stops before any profile is split, so the empty 20-row gap stays inside
  // the piece.
  EXPECT_THAT(cut(m, 80, 60, 12), ElementsAre(PixelRect{0, 0, 100, 220}));
}

}  // namespace
}  // namespace qc
