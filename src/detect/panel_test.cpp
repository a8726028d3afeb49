/*
 * Checks how a panel's doubt flags turn into a confidence, and how a shape mask is packed and
 * sampled. Byte masks go through shape_mask_from_bytes, which packs the cells into 64-bit words
 * and stores where the mask lies on the page; sample_shape_mask then reads the coverage at a page
 * position. ShapeMaskRows does the same for many x positions at once, with the point sampler as
 * its reference.
 */
#include "detect/panel.h"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(PanelFlag, TextsAndFactors) {
  EXPECT_EQ(panel_flag_text(PanelFlag::NotchedOutline), "notched outline");
  EXPECT_EQ(panel_flag_text(PanelFlag::SplitAtBalloon), "split at a balloon");
  EXPECT_EQ(panel_flag_text(PanelFlag::GutterLikeLine), "gutter-like line inside");
  EXPECT_EQ(panel_flag_text(PanelFlag::LittleBorder), "little border");
  EXPECT_EQ(panel_flag_text(PanelFlag::TinyOrSliver), "tiny or sliver");
  EXPECT_EQ(panel_flag_text(PanelFlag::BiggerThanUsual), "bigger than usual");
  EXPECT_EQ(panel_flag_text(PanelFlag::MuchBiggerThanUsual), "much bigger than usual");
  EXPECT_EQ(panel_flag_text(PanelFlag::RecheckedInSecondRound), "re-checked in second round");
  // A factor of 1 makes this flag a mere note that leaves the confidence unchanged.
  EXPECT_EQ(panel_flag_factor(PanelFlag::RecheckedInSecondRound), 1.0f);
}

TEST(PanelFlag, ConfidenceOfFlagLists) {
  using F = PanelFlag;
  struct Case {
    std::vector<F> flags;
    float confidence;
    bool doubtful;
  };
  const Case cases[] = {
      {{}, 1.0f, false},
      {{F::NotchedOutline}, 0.6f, false},
      {{F::NotchedOutline, F::SplitAtBalloon}, 0.6f * 0.85f, true},
      {{F::SplitAtBalloon}, 0.85f, false},
      {{F::GutterLikeLine}, 0.4f, true},
      {{F::SplitAtBalloon, F::LittleBorder}, 0.85f * 0.75f, false},
      {{F::NotchedOutline, F::LittleBorder}, 0.6f * 0.75f, true},
  };
  // The confidence is the product of the flags' factors. The expected values are float products
  // too, so they can be compared exactly. The cases place the limit for doubtful above 0.51 and no
  // higher than 0.6.
  for (const Case& c : cases) {
    const float got = flags_confidence(c.flags);
    EXPECT_EQ(got, c.confidence);
    EXPECT_EQ(is_doubtful_confidence(got), c.doubtful) << got;
  }
  // Comparisons with NaN are false, so a limit test written as a negated "at least" would call it
  // doubtful.
  EXPECT_FALSE(is_doubtful_confidence(std::nanf("")));
}

ByteMask bytes(size_t w, size_t h, std::vector<uint8_t> data) {
  ByteMask m;
  m.width = w;
  m.height = h;
  m.data = std::move(data);
  return m;
}

TEST(ShapeMask, Packing) {
  const ShapeMask empty = shape_mask_from_bytes(ByteMask{}, 0, 0, 1, 1);
  EXPECT_TRUE(empty.bits.empty());
  EXPECT_EQ(sample_shape_mask(empty, 0.5f, 0.5f), 0.0f);

  const ShapeMask three = shape_mask_from_bytes(bytes(3, 1, {1, 0, 1}), 2, 3, 4, 5);
  ASSERT_EQ(three.bits.size(), 1u);
  EXPECT_EQ(three.bits[0], 0b101u);
  EXPECT_EQ(three.origin_x, 2.0f);
  EXPECT_EQ(three.cell_h, 5.0f);

  // One cell more than a word holds: the 65th lands in the lowest bit of a second word, whose
  // unused bits stay zero.
  ByteMask big(65, 1, 1);
  const ShapeMask two = shape_mask_from_bytes(big, 0, 0, 1, 1);
  ASSERT_EQ(two.bits.size(), 2u);
  EXPECT_EQ(two.bits[0], ~uint64_t{0});
  EXPECT_EQ(two.bits[1], 1u);
}

TEST(ShapeMask, SamplingSoftEdge) {
  const ShapeMask m = shape_mask_from_bytes(bytes(2, 1, {1, 0}), 0, 0, 1, 1);
  // The set cell spans x 0 to 1. On its edges the value is one half, at the outer edge too, since
  // outside the mask counts as empty. A quarter cell to either side of the inner edge it is
  // already full or zero.
  const std::pair<float, float> cases[] = {
      {0.5f, 1.0f}, {0.75f, 1.0f}, {1.0f, 0.5f}, {1.25f, 0.0f}, {0.0f, 0.5f}};
  for (auto [px, want] : cases) EXPECT_EQ(sample_shape_mask(m, px, 0.5f), want) << px;
}

TEST(ShapeMask, SamplingFarAwayAndInside) {
  const ShapeMask m = shape_mask_from_bytes(ByteMask(4, 4, 1), 10, 20, 2, 2);
  EXPECT_EQ(sample_shape_mask(m, 14, 24), 1.0f);
  // These values fit no cell index, and converting them to an integer is undefined in C++, so the
  // sampler must settle them before it computes a cell.
  const std::pair<float, float> far[] = {{-1e30f, 24.0f}, {1e30f, 24.0f}, {14.0f, -1e30f}, {14.0f, 1e30f},
                                         {std::nanf(""), 24.0f}};
  for (auto [px, py] : far)
    EXPECT_EQ(sample_shape_mask(m, px, py), 0.0f) << px << "," << py;
}

// The row sampler must give exactly what sampling point by point gives: over a mask with solid
// parts, holes and ragged edges, at points before, across and past it at fractions that do not
// fall on cell edges, and at coordinates that are not numbers or lie far away.
TEST(ShapeMask, RowSamplerMatchesPointSampling) {
  ByteMask cells(37, 23);
  for (size_t row = 0; row < cells.height; ++row)
    for (size_t col = 0; col < cells.width; ++col)
      cells.at(col, row) = (col > 4 && col < 30 && row > 3 && row < 19) ? (col * 7 + row * 3) % 11 != 0
                           : (col < 2 && row < 3) || (col * row) % 5 == 1;  // a solid corner
  const float inf = std::numeric_limits<float>::infinity();
  for (auto [cell_w, cell_h] : {std::pair{1.0f, 1.0f}, {1.37f, 2.9f}, {0.31f, 0.77f}}) {
    const ShapeMask m = shape_mask_from_bytes(cells, 10.25f, -3.5f, cell_w, cell_h);
    // The special values come first, so the list is not sorted and the row sampler cannot rely on
    // ascending positions.
    std::vector<float> xs = {std::nanf(""), -inf, inf, -1e30f, 1e30f};
    std::vector<float> ys = xs;
    for (float x = 5.0f; x < 10.25f + 40.0f * cell_w; x += 0.173f * cell_w) xs.push_back(x);
    for (float y = -8.0f; y < -3.5f + 26.0f * cell_h; y += 0.219f * cell_h) ys.push_back(y);
    const ShapeMaskRows rows(m, xs);
    // Reused for each row, so a position the sampler failed to write, such as the NaN one, would
    // keep the value of an earlier row and could show up as a mismatch.
    std::vector<float> got(xs.size());
    for (float py : ys) {
      rows.sample(py, got);
      // Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 as equal.
      for (size_t k = 0; k < xs.size(); ++k)
        ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(sample_shape_mask(m, xs[k], py)))
            << cell_w << " " << xs[k] << "," << py;
    }
  }
}

}  // namespace
}  // namespace qc
