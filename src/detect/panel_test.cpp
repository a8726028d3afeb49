#include "detect/panel.h"

#include <cmath>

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
  for (const Case& c : cases) {
    const float got = flags_confidence(c.flags);
    EXPECT_EQ(got, c.confidence);
    EXPECT_EQ(is_doubtful_confidence(got), c.doubtful) << got;
  }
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

  ByteMask big(65, 1, 1);
  const ShapeMask two = shape_mask_from_bytes(big, 0, 0, 1, 1);
  ASSERT_EQ(two.bits.size(), 2u);
  EXPECT_EQ(two.bits[0], ~uint64_t{0});
  EXPECT_EQ(two.bits[1], 1u);
}

TEST(ShapeMask, SamplingSoftEdge) {
  const ShapeMask m = shape_mask_from_bytes(bytes(2, 1, {1, 0}), 0, 0, 1, 1);
  const std::pair<float, float> cases[] = {
      {0.5f, 1.0f}, {0.75f, 1.0f}, {1.0f, 0.5f}, {1.25f, 0.0f}, {0.0f, 0.5f}};
  for (auto [px, want] : cases) EXPECT_EQ(sample_shape_mask(m, px, 0.5f), want) << px;
}

TEST(ShapeMask, SamplingFarAwayAndInside) {
  const ShapeMask m = shape_mask_from_bytes(ByteMask(4, 4, 1), 10, 20, 2, 2);
  EXPECT_EQ(sample_shape_mask(m, 14, 24), 1.0f);
  const std::pair<float, float> far[] = {{-1e30f, 24.0f}, {1e30f, 24.0f}, {14.0f, -1e30f}, {14.0f, 1e30f},
                                         {std::nanf(""), 24.0f}};
  for (auto [px, py] : far)
    EXPECT_EQ(sample_shape_mask(m, px, py), 0.0f) << px << "," << py;
}

}  // namespace
}  // namespace qc
