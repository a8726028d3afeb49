#include "detect/page_prep.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(WorkCopySize, DownscalesTheLongerSideTo1200) {
  struct Case {
    uint32_t w0, h0, w, h;
    float sx, sy;
  };
  const Case cases[] = {{1200, 1000, 1200, 1000, 1.0f, 1.0f},
                        {2400, 3000, 960, 1200, 2.5f, 2.5f},
                        {1201, 1000, 1200, 999, 1201.0f / 1200.0f, 1000.0f / 999.0f},
                        {20000, 40, 1200, 2, 20000.0f / 1200.0f, 20.0f}};
  for (const Case& c : cases) {
    const WorkSize s = work_copy_size(c.w0, c.h0);
    EXPECT_EQ(s.width, c.w) << c.w0 << "x" << c.h0;
    EXPECT_EQ(s.height, c.h) << c.w0 << "x" << c.h0;
    EXPECT_EQ(s.sx, c.sx);
    EXPECT_EQ(s.sy, c.sy);
  }
}

TEST(GreyAtSize, ReadsAGreyPageInPlaceAndCopiesOnlyWhatItMust) {
  struct Case {
    PixelLayout layout;
    uint32_t w, h;
    bool in_place;
  };
  const Case cases[] = {{PixelLayout::Grey, 60, 40, true},
                        {PixelLayout::Grey, 30, 20, false},
                        {PixelLayout::Rgb, 60, 40, false},
                        {PixelLayout::Rgb, 30, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const Image page = make_image(60, 40, c.layout, 200);
    Image storage;
    const Image& grey = grey_at_size(page, c.w, c.h, storage);
    EXPECT_EQ(&grey == &page, c.in_place);
    EXPECT_EQ(storage.pixels.empty(), c.in_place);
    EXPECT_EQ(grey.layout, PixelLayout::Grey);
    EXPECT_EQ(grey.width, c.w);
    EXPECT_EQ(grey.height, c.h);
    EXPECT_EQ(grey.pixels[0], 200);
  }
}

TEST(ForegroundMask, EdgeAreasAndThinLongAreasAreGutters) {
  // Ink everywhere on a 1000 x 1000 copy except a clear border ring, a 150 x 10 slot and a
  // 149 x 10 slot: the ring reaches the edge, the first slot is thin and long enough (1500 / 150 =
  // 10 <= 12 and 150 >= 150), the second is not long enough and stays foreground.
  ByteMask thick(1000, 1000, 1);
  for (size_t i = 0; i < 1000; ++i) thick.at(i, 0) = thick.at(0, i) = 0;
  auto clear = [&](size_t x, size_t y, size_t w, size_t h) {
    for (size_t r = y; r < y + h; ++r)
      for (size_t c = x; c < x + w; ++c) thick.at(c, r) = 0;
  };
  clear(100, 100, 150, 10);
  clear(100, 300, 149, 10);
  clear(500, 500, 40, 40);  // an enclosed white panel inside: foreground
  const ByteMask fg = foreground_mask(thick);
  EXPECT_EQ(fg.at(0, 500), 0);
  EXPECT_EQ(fg.at(150, 105), 0);
  EXPECT_EQ(fg.at(150, 305), 1);
  EXPECT_EQ(fg.at(520, 520), 1);
  EXPECT_EQ(fg.at(700, 700), 1);
}

}  // namespace
}  // namespace qc
