/*
 * Checks piece_to_candidate and convex_hull_of_cells on small masks whose cell counts and corners
 * can be worked out by hand. The candidate's area is the thickened piece before hull filling, so
 * area and hull count differ for concave pieces.
 */
#include "detect/hull.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qc {
namespace {

using ::testing::ElementsAre;

// Summing the values counts cells only because masks here hold just 0 and 1.
uint64_t set_cells(const ByteMask& m) {
  uint64_t n = 0;
  for (uint8_t v : m.data) n += v;
  return n;
}

TEST(CandidateHull, FullSquare) {
  const ByteMask region(100, 100, 1);
  const PanelCandidate c = piece_to_candidate(region, {0, 0, 100, 100}, 7, 9, false);
  EXPECT_EQ(c.area, 10000u);
  EXPECT_EQ(set_cells(c.hull), 10000u);
  EXPECT_EQ(c.x, 7u);
  EXPECT_EQ(c.y, 9u);
  EXPECT_FALSE(c.split);
  EXPECT_THAT(convex_hull_of_cells(region),
              ElementsAre(HullPoint{0, 0}, HullPoint{100, 0}, HullPoint{100, 100},
                          HullPoint{0, 100}));
}

TEST(CandidateHull, SingleRow) {
  const ByteMask row(5, 1, 1);
  EXPECT_THAT(convex_hull_of_cells(row), ElementsAre(HullPoint{0, 0}, HullPoint{5, 0},
                                                     HullPoint{5, 1}, HullPoint{0, 1}));
  const PanelCandidate c = piece_to_candidate(row, {0, 0, 5, 1}, 0, 0, true);
  EXPECT_EQ(set_cells(c.hull), 5u);
  EXPECT_TRUE(c.split);
}

TEST(CandidateHull, LShapedPiece) {
  // A 100 x 100 square missing its 50 x 50 top-right quarter, inside a larger region mask.
  ByteMask region(120, 110);
  for (size_t r = 0; r < 100; ++r)
    for (size_t c = 0; c < 100; ++c)
      if (!(r < 50 && c >= 50)) region.at(c + 10, r + 5) = 1;
  const PanelCandidate c = piece_to_candidate(region, {10, 5, 100, 100}, 20, 30, true);
  // Thickening shrinks the 50 x 50 notch to 49 x 49, leaving 10000 - 2401 = 7599 cells.
  EXPECT_EQ(c.area, 7599u);
  // The hull edge from (51,0) to (100,49) cuts off 48 cells in the top row, 47 in the next and so
  // on: 1176 in all, leaving 8824. Centres exactly on that edge count as inside.
  EXPECT_EQ(set_cells(c.hull), 8824u);
  EXPECT_EQ(c.x, 30u);
  EXPECT_EQ(c.y, 35u);
  EXPECT_EQ(c.w, 100u);

  // The thickened piece written out directly; its inner corner at (51,49) must vanish from the
  // hull.
  ByteMask dilated(100, 100);
  for (size_t r = 0; r < 100; ++r)
    for (size_t col = 0; col < 100; ++col)
      dilated.at(col, r) = !(r < 49 && col >= 51) ? 1 : 0;
  EXPECT_THAT(convex_hull_of_cells(dilated),
              ElementsAre(HullPoint{0, 0}, HullPoint{51, 0}, HullPoint{100, 49},
                          HullPoint{100, 100}, HullPoint{0, 100}));
}

TEST(CandidateHull, EmptyPieceKeepsEmptyHull) {
  const ByteMask region(10, 10);
  const PanelCandidate c = piece_to_candidate(region, {2, 2, 5, 5}, 0, 0, false);
  EXPECT_EQ(c.area, 0u);
  // An empty piece still gets a 5 x 5 mask matching its box, with no cell set.
  EXPECT_EQ(c.hull.data.size(), 25u);
  EXPECT_EQ(set_cells(c.hull), 0u);
}

}  // namespace
}  // namespace qc
