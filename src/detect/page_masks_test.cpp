/*
 * Checks the paper level, the ink and paper-like masks, 1-D morphology and 4-connected labelling
 * on small images built in memory. Hand-worked cases fix the exact boundaries: band limits, strict
 * and inclusive thresholds, clipped windows, diagonal contact. Seeded random masks then compare
 * morphology with a plain window-by-window version and check labels against their neighbours,
 * boxes and counts. Masks are addressed as at(column, row), while flat label arrays use row *
 * width + column.
 */
#include "detect/page_masks.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qc {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

Image grey_image(uint32_t w, uint32_t h, uint8_t fill) {
  return make_image(w, h, PixelLayout::Grey, fill);
}

ByteMask row_mask(std::vector<uint8_t> cells) {
  ByteMask m;
  // The width is read before the move on purpose, since afterwards the vector may be empty.
  m.width = cells.size();
  m.height = 1;
  m.data = std::move(cells);
  return m;
}

// A one-row mask becomes one column with its bytes in the same order, so a row case's expected
// data also serves the column direction.
ByteMask transposed(const ByteMask& m) {
  ByteMask t(m.height, m.width);
  for (size_t r = 0; r < m.height; ++r)
    for (size_t c = 0; c < m.width; ++c) t.at(r, c) = m.at(c, r);
  return t;
}

TEST(PaperLevel, BandWidth) {
  // The share gives 0 here, so the minimum of 2 applies; 1000 gives 10 directly; for 3 the minimum
  // of 2 is capped at half the side, 3 / 2 = 1.
  EXPECT_EQ(paper_band_width(40, 300), 2u);
  EXPECT_EQ(paper_band_width(1000, 1200), 10u);
  EXPECT_EQ(paper_band_width(3, 100), 1u);
}

TEST(PaperLevel, LowerMedianOfTheBorderBand) {
  // Left half black, right half white: the band is half and half, so the lower median is 0.
  Image img = grey_image(40, 40, 255);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 20; ++x) img.row(y)[x] = 0;
  // The band is 2 wide and holds 304 pixels, 152 of them black; twice 152 reaches the total
  // already at value 0.
  EXPECT_EQ(paper_level(img), 0);

  // Ink well inside the band does not move the level.
  Image paper = grey_image(100, 100, 230);
  for (uint32_t y = 10; y < 90; ++y)
    for (uint32_t x = 10; x < 90; ++x) paper.row(y)[x] = 5;
  EXPECT_EQ(paper_level(paper), 230);
  // With a band of 0 nothing is counted, so the median test holds at once at 0 and the fill of 9
  // is never seen.
  EXPECT_EQ(paper_level(grey_image(1, 1, 9)), 0);  // tiny image: no band, no crash
}

TEST(PaperLevel, InkAndPaperLikeMasks) {
  Image img = grey_image(6, 1, 0);
  const uint8_t values[] = {200, 152, 151, 180, 179, 255};
  for (int i = 0; i < 6; ++i) img.pixels[i] = values[i];
  // The differences from 200 are 0, 48, 49, 20, 21 and 55: exactly 48 is not ink, while exactly 20
  // still counts as paper-like.
  EXPECT_THAT(mask_differs_from_background(img, 200, 48).data, ElementsAre(0, 0, 1, 0, 0, 1));
  EXPECT_THAT(mask_near_value(img, 200).data, ElementsAre(1, 0, 0, 1, 0, 0));
}

TEST(Morph1d, ClippedWindowsAlongRowsAndColumns) {
  struct Case {
    std::vector<uint8_t> in;
    size_t radius;
    bool erode;
    std::vector<uint8_t> want;
  };
  // Windows are cut at the ends, so in the second case cell 0 survives erosion because only cells
  // 0 and 1 are looked at. Radius 9 takes the running-count path; the smaller radii combine cells
  // directly or by doubling.
  const Case cases[] = {
      {{0, 0, 0, 0, 1}, 3, false, {0, 1, 1, 1, 1}},
      {{1, 1, 0, 0, 0}, 1, true, {1, 0, 0, 0, 0}},
      {{1, 1, 1, 1, 1}, 3, true, {1, 1, 1, 1, 1}},
      {{0, 1, 1, 1, 1, 1, 0}, 1, true, {0, 0, 1, 1, 1, 0, 0}},
      {{0, 0, 1, 0, 0, 0, 0}, 9, false, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const ByteMask row = row_mask(c.in);
    EXPECT_THAT(morph_1d(row, c.radius, c.erode, MorphDirection::AlongRows).data,
                ElementsAreArray(c.want));
    EXPECT_THAT(morph_1d(transposed(row), c.radius, c.erode, MorphDirection::AlongColumns).data,
                ElementsAreArray(c.want));
  }
}

TEST(LabelComponents, FourConnectedInScanOrder) {
  // Two blobs touching only at a corner, and a third further down.
  ByteMask m(5, 4);
  m.at(3, 0) = m.at(4, 0) = m.at(4, 1) = 1;  // blob A: first cell at (3, 0)
  m.at(2, 1) = m.at(1, 1) = m.at(1, 2) = 1;  // blob B: touches A only diagonally
  m.at(0, 3) = 1;
  // In row 1, B's run ends at column 3, exclusive, just where A's run above starts, so the two do
  // not overlap and stay separate.
  const Components c = label_components(m);
  ASSERT_EQ(c.boxes.size(), 3u);
  EXPECT_EQ(c.labels[3], 1u);
  EXPECT_EQ(c.labels[1 * 5 + 2], 2u);
  EXPECT_EQ(c.boxes[0], (PixelRect{3, 0, 2, 2}));
  EXPECT_EQ(c.boxes[1], (PixelRect{1, 1, 2, 2}));
  EXPECT_EQ(c.boxes[2], (PixelRect{0, 3, 1, 1}));
  EXPECT_THAT(c.counts, ElementsAre(3, 3, 1));
  EXPECT_EQ(c.labels[0], 0u);
}

// A mask of random cells, about `percent` set.
ByteMask random_mask(size_t w, size_t h, uint32_t seed, uint32_t percent) {
  ByteMask m(w, h);
  for (auto& v : m.data) {
    // Unsigned arithmetic wraps, so a seed gives the same mask on every run. The draw below skips
    // the low 8 bits, which repeat quickly in a generator of this kind.
    seed = seed * 1664525u + 1013904223u;
    v = (seed >> 8) % 100 < percent ? 1 : 0;
  }
  return m;
}

// The definition, window by window.
ByteMask reference_morph(const ByteMask& m, size_t r, bool erode, bool rows) {
  ByteMask out(m.width, m.height);
  for (size_t y = 0; y < m.height; ++y)
    for (size_t x = 0; x < m.width; ++x) {
      const size_t p = rows ? x : y;
      const size_t n = rows ? m.width : m.height;
      bool all = true, any = false;
      // Cells beyond the edge are left out rather than read as clear, so erosion does not eat in
      // from the border. The inclusive end n - 1 needs a non-empty mask.
      for (size_t q = p > r ? p - r : 0; q <= std::min(n - 1, p + r); ++q) {
        const bool v = rows ? m.at(q, y) : m.at(x, q);
        all = all && v;
        any = any || v;
      }
      out.at(x, y) = (erode ? all : any) ? 1 : 0;
    }
  return out;
}

TEST(Morph1d, SmallAndLargeRadiiMatchTheDefinition) {
  // Radii up to 4 use doubling and 6 and 40 use running counts. On the 5 x 8 mask, radius 4 needs
  // 9 cells, more than either side, so each window is clipped.
  for (const ByteMask& m : {random_mask(37, 23, 5, 70), random_mask(5, 8, 9, 60)})
    for (size_t r : {0, 1, 2, 3, 4, 6, 40})
      for (bool erode : {false, true})
        for (bool rows : {false, true}) {
          const auto dir = rows ? MorphDirection::AlongRows : MorphDirection::AlongColumns;
          EXPECT_EQ(morph_1d(m, r, erode, dir).data, reference_morph(m, r, erode, rows).data)
              << m.width << " " << r << erode << rows;
        }
}

TEST(LabelComponents, EveryComponentIsConnectedAndMaximal) {
  const ByteMask m = random_mask(61, 47, 11, 55);
  const Components c = label_components(m);
  std::vector<uint64_t> counts(c.boxes.size(), 0);
  uint32_t highest_seen = 0;
  for (size_t y = 0; y < m.height; ++y)
    for (size_t x = 0; x < m.width; ++x) {
      const uint32_t l = c.labels[y * m.width + x];
      ASSERT_EQ(l != 0, m.at(x, y) != 0);
      // Clear cells must be skipped before l - 1 is used as an index.
      if (l == 0) continue;
      // New labels appear in scan order.
      ASSERT_LE(l, highest_seen + 1);
      highest_seen = std::max(highest_seen, l);
      ++counts[l - 1];
      const PixelRect& b = c.boxes[l - 1];
      EXPECT_TRUE(x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h);
      // Looking only right and down still covers each pair of 4-neighbours once.
      if (x + 1 < m.width && m.at(x + 1, y)) {
        EXPECT_EQ(c.labels[y * m.width + x + 1], l);
      }
      if (y + 1 < m.height && m.at(x, y + 1)) {
        EXPECT_EQ(c.labels[(y + 1) * m.width + x], l);
      }
    }
  EXPECT_EQ(counts, c.counts);
}

}  // namespace
}  // namespace qc
