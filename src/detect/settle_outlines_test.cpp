#include "detect/settle_outlines.h"

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "detect/detect.h"
#include "support/page_gen.h"

namespace qc {
namespace {

// A panel over rect whose shape has a cell for each page pixel of the rectangle, set where `inside`
// holds at the pixel's centre.
Panel shaped_panel(PixelRect rect, const std::function<bool(float, float)>& inside) {
  ByteMask cells(rect.w, rect.h);
  for (uint32_t r = 0; r < rect.h; ++r)
    for (uint32_t c = 0; c < rect.w; ++c)
      cells.at(c, r) =
          inside(static_cast<float>(rect.x + c) + 0.5f, static_cast<float>(rect.y + r) + 0.5f);
  Panel p;
  p.x = rect.x;
  p.y = rect.y;
  p.w = rect.w;
  p.h = rect.h;
  p.shape = shape_mask_from_bytes(cells, static_cast<float>(rect.x), static_cast<float>(rect.y),
                                  1.0f, 1.0f);
  return p;
}

float coverage(const Panel& p, float x, float y) { return sample_shape_mask(*p.shape, x, y); }

TEST(SettlePanelOutlines, TakesInWhatNoOtherPanelShows) {
  // A triangle in a 40 x 40 box, whose top-right corner a plain rectangle shares.
  Panel triangle = shaped_panel({0, 0, 40, 40}, [](float x, float y) { return x <= y; });
  triangle.flags = {PanelFlag::NotchedOutline};
  triangle.confidence = 0.6f;
  Panel corner;
  corner.x = 30;
  corner.y = 0;
  corner.w = 30;
  corner.h = 20;
  std::vector<Panel> panels = {triangle, corner};
  settle_panel_outlines(panels);

  const Panel& settled = panels[0];
  ASSERT_TRUE(settled.shape);
  EXPECT_EQ(settled.rect(), triangle.rect());
  EXPECT_EQ(settled.flags, triangle.flags);
  EXPECT_EQ(settled.confidence, triangle.confidence);
  EXPECT_EQ(coverage(settled, 5.5f, 30.5f), 1.0f);   // its own
  EXPECT_EQ(coverage(settled, 25.5f, 5.5f), 1.0f);   // nobody's
  EXPECT_EQ(coverage(settled, 35.5f, 10.5f), 0.0f);  // the other panel's
  // The rectangle's edges where nothing is cut, and the corner where the other panel begins.
  for (float y : {0.5f, 39.5f}) EXPECT_EQ(coverage(settled, 25.5f, y), 1.0f) << y;
  for (float y : {20.5f, 39.5f}) EXPECT_EQ(coverage(settled, 39.5f, y), 1.0f) << y;
  EXPECT_EQ(coverage(settled, 0.5f, 0.5f), 1.0f);
  EXPECT_EQ(coverage(settled, 0.1f, 0.1f), 1.0f);
  EXPECT_EQ(coverage(settled, 39.9f, 30.5f), 1.0f);
  EXPECT_EQ(coverage(settled, 39.5f, 19.5f), 0.0f);
  EXPECT_FALSE(panels[1].shape);
  EXPECT_EQ(panels[1].rect(), corner.rect());
}

TEST(SettlePanelOutlines, SlantedNeighboursStillCutEachOtherAwayInEitherOrder) {
  // A slanted gutter two pixels wide; each box holds a wedge of the other panel.
  const Panel left =
      shaped_panel({0, 0, 60, 50}, [](float x, float y) { return x < 50 - 0.4f * y; });
  const Panel right =
      shaped_panel({30, 0, 70, 50}, [](float x, float y) { return x >= 52 - 0.4f * y; });
  std::vector<Panel> forward = {left, right};
  std::vector<Panel> backward = {right, left};
  settle_panel_outlines(forward);
  settle_panel_outlines(backward);

  for (const auto& [a, b] :
       {std::pair{forward[0], backward[1]}, std::pair{forward[1], backward[0]}}) {
    ASSERT_TRUE(a.shape && b.shape);
    EXPECT_EQ(a.shape->bits, b.shape->bits);
    EXPECT_EQ(a.shape->width, b.shape->width);
    EXPECT_EQ(a.shape->origin_x, b.shape->origin_x);
    EXPECT_EQ(a.shape->origin_y, b.shape->origin_y);
  }
  const Panel& l = forward[0];
  const Panel& r = forward[1];
  EXPECT_EQ(coverage(l, 10.5f, 25.5f), 1.0f);
  EXPECT_EQ(coverage(l, 55.5f, 5.5f), 0.0f);
  EXPECT_EQ(coverage(l, 45.5f, 45.5f), 0.0f);
  EXPECT_EQ(coverage(r, 35.5f, 5.5f), 0.0f);
  EXPECT_EQ(coverage(r, 70.5f, 25.5f), 1.0f);
  // The gutter is no one's: both take it in.
  EXPECT_EQ(coverage(l, 50.5f, 2.0f), 1.0f);
  EXPECT_EQ(coverage(r, 50.5f, 2.0f), 1.0f);
}

TEST(SettlePanelOutlines, AShapeAloneOnItsPageBecomesItsRectangle) {
  std::vector<Panel> panels = {
      shaped_panel({10, 20, 30, 40}, [](float x, float y) { return x < y; })};
  settle_panel_outlines(panels);
  EXPECT_FALSE(panels[0].shape);
  EXPECT_EQ(panels[0].rect(), (PixelRect{10, 20, 30, 40}));
}

TEST(SettlePanelOutlines, DetectedSlantedPanelsKeepTheirNeighboursOut) {
  test::PageStyle style;
  const test::GeneratedPage page = test::make_slanted_gutter_page(style);
  std::vector<Panel> panels = detect_panels(page.image, DetectSettings{});
  ASSERT_EQ(panels.size(), 3u);
  const std::vector<Panel> detected = panels;
  settle_panel_outlines(panels);
  for (size_t i = 0; i < panels.size(); ++i) {
    EXPECT_EQ(panels[i].rect(), detected[i].rect());
    EXPECT_EQ(panels[i].flags, detected[i].flags);
  }
  // Near the far corners of each box lies the neighbour's art.
  const Panel& left = panels[0];
  const Panel& right = panels[1];
  ASSERT_TRUE(left.shape && right.shape);
  EXPECT_EQ(coverage(left, static_cast<float>(left.x + left.w) - 20.0f,
                     static_cast<float>(left.y + left.h) - 20.0f),
            0.0f);
  EXPECT_EQ(
      coverage(right, static_cast<float>(right.x) + 20.0f, static_cast<float>(right.y) + 20.0f),
      0.0f);
  EXPECT_EQ(coverage(left, static_cast<float>(left.x + left.w / 2),
                     static_cast<float>(left.y + left.h / 2)),
            1.0f);
}

}  // namespace
}  // namespace qc
