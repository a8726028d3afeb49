#include "output/word_placement.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

PanelPlacement placement(PixelRect crop, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                         bool rotated = false) {
  PanelPlacement p;
  p.crop = crop;
  p.dest_x = x;
  p.dest_y = y;
  p.dest_w = w;
  p.dest_h = h;
  p.rotated = rotated;
  return p;
}

const PixelRect kCrop{100, 200, 400, 300};

std::vector<PlacedWord> place_one(const PanelPlacement& p, std::vector<OcrWord> words,
                                  std::optional<ShapeMask> mask = std::nullopt) {
  const std::vector<std::vector<OcrWord>> per_page{std::move(words)};
  const std::vector<PanelMasks> masks{{std::move(mask)}};
  return place_words(OutputPage{p}, per_page, masks);
}

TEST(PlaceWords, MapsUnturnedBox) {
  const auto placed = place_one(placement(kCrop, 8, 8, 800, 600), {{"word", 150, 250, 40, 20}});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], (PlacedWord{"word", 108, 148, 80, 40, false}));
}

TEST(PlaceWords, MapsTurnedBox) {
  const auto placed =
      place_one(placement(kCrop, 8, 8, 600, 800, true), {{"word", 150, 250, 40, 20}});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], (PlacedWord{"word", 468, 108, 80, 40, true}));
}

// Centres on the left/top edges are inside, on the right/bottom edges outside; a box that
// overhangs the crop is kept whole.
TEST(PlaceWords, CentreDecidesMembership) {
  const std::vector<OcrWord> words = {
      {"left", 90, 300, 20, 10},     // centre x 100
      {"top", 200, 190, 20, 20},     // centre y 200
      {"right", 490, 300, 20, 10},   // centre x 500
      {"bottom", 200, 490, 20, 20},  // centre y 500
      {"inside", 50, 250, 200, 10},  // centre x 150, box starts left of the crop
  };
  const auto placed = place_one(placement(kCrop, 0, 0, 400, 300), words);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].text, "left");
  EXPECT_EQ(placed[1].text, "top");
  EXPECT_EQ(placed[2].text, "inside");
  EXPECT_EQ(placed[2].x, -50.0f);
}

// A 2 x 1 mask whose left cell alone is set: its coverage falls from 1 to 0 across the middle,
// passing 0.5 exactly at x = 2 (u = 0.5, blended 0.5, coverage 0.5).
TEST(PlaceWords, ShapeMaskNeedsMoreThanHalfCoverage) {
  ShapeMask mask;
  mask.bits = {1};
  mask.width = 2;
  mask.height = 1;
  mask.cell_w = 2;
  mask.cell_h = 2;
  ASSERT_EQ(sample_shape_mask(mask, 2.0f, 1.0f), 0.5f);
  const std::vector<OcrWord> words = {{"half", 1.5f, 0.5f, 1, 1}, {"full", 0.5f, 0.5f, 1, 1}};
  const auto placed = place_one(placement({0, 0, 4, 2}, 0, 0, 4, 2), words, mask);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].text, "full");
}

TEST(PlaceWords, OverlappingCropsPlaceAWordForEach) {
  const std::vector<std::vector<OcrWord>> words{{{"a", 10, 10, 4, 4}}, {}};
  const std::vector<PanelMasks> masks{{std::nullopt, std::nullopt}, {std::nullopt}};
  PanelPlacement first = placement({0, 0, 50, 50}, 0, 0, 50, 50);
  PanelPlacement second = placement({5, 5, 50, 50}, 100, 0, 50, 50);
  second.panel = 1;
  PanelPlacement other_page = placement({0, 0, 50, 50}, 0, 100, 50, 50);
  other_page.page = 1;
  const auto lists = collect_placed_words(
      std::vector<OutputPage>{{first, second}, {other_page}, {}}, words, masks);
  ASSERT_EQ(lists.size(), 3u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].x, 10.0f);
  EXPECT_EQ(lists[0][1].x, 105.0f);
  EXPECT_TRUE(lists[1].empty());
  EXPECT_TRUE(lists[2].empty());
}

}  // namespace
}  // namespace qc
