#include "detect/page_masks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qc {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

Image grey_image(uint32_t w, uint32_t h, uint8_t fill) {
  Image img;
  img.width = w;
  img.height = h;
  img.layout = PixelLayout::Grey;
  img.pixels.assign(size_t{w} * h, fill);
  return img;
}

ByteMask row_mask(std::vector<uint8_t> cells) {
  ByteMask m;
  m.width = cells.size();
  m.height = 1;
  m.data = std::move(cells);
  return m;
}

ByteMask transposed(const ByteMask& m) {
  ByteMask t(m.height, m.width);
  for (size_t r = 0; r < m.height; ++r)
    for (size_t c = 0; c < m.width; ++c) t.at(r, c) = m.at(c, r);
  return t;
}

TEST(PaperLevel, BandWidth) {
  EXPECT_EQ(paper_band_width(40, 300), 2u);
  EXPECT_EQ(paper_band_width(1000, 1200), 10u);
  EXPECT_EQ(paper_band_width(3, 100), 1u);
}

TEST(PaperLevel, LowerMedianOfTheBorderBand) {
  // Left half black, right half white: the band is half and half, so the lower median is 0.
  Image img = grey_image(40, 40, 255);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 20; ++x) img.row(y)[x] = 0;
  EXPECT_EQ(paper_level(img), 0);

  // Ink well inside the band does not move the level.
  Image paper = grey_image(100, 100, 230);
  for (uint32_t y = 10; y < 90; ++y)
    for (uint32_t x = 10; x < 90; ++x) paper.row(y)[x] = 5;
  EXPECT_EQ(paper_level(paper), 230);
  EXPECT_EQ(paper_level(grey_image(1, 1, 9)), 0);  // tiny image: no band, no crash
}

TEST(PaperLevel, InkAndPaperLikeMasks) {
  Image img = grey_image(6, 1, 0);
  const uint8_t values[] = {200, 152, 151, 180, 179, 255};
  for (int i = 0; i < 6; ++i) img.pixels[i] = values[i];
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

}  // namespace
}  // namespace qc
