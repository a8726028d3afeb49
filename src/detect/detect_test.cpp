/*
 * Builds pages whose panels are known, runs detect_panels on them and compares the returned list
 * with the expected one. Generated pages are compared edge by edge within kTolerance, because
 * padding and the scaled work copy shift edges by a few pixels. The hand-drawn square, the pages
 * without panels and the repeated runs on several threads are compared exactly.
 */
#include "detect/detect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

#include "support/page_gen.h"

namespace qc {
namespace {

using test::GeneratedPage;
using test::PageStyle;

// The pad around each panel plus a couple of work pixels scaled back.
constexpr int64_t kTolerance = 16;

// Compares the left, top, right and bottom edges, not the sizes: a box that starts 10 pixels early
// and is 10 wider still has its right edge in place. A difference of exactly 16 passes.
bool near(const PixelRect& got, const PixelRect& want) {
  // Signed 64-bit parameters keep a difference such as 5 - 8 at -3, where uint32_t would wrap to a
  // huge value.
  auto close = [](int64_t a, int64_t b) { return std::llabs(a - b) <= kTolerance; };
  return close(got.x, want.x) && close(got.y, want.y) && close(int64_t{got.x} + got.w,
                                                               int64_t{want.x} + want.w) &&
         close(int64_t{got.y} + got.h, int64_t{want.y} + want.h);
}

std::string describe(const std::vector<Panel>& panels) {
  std::string s;
  for (const Panel& p : panels) s += fmt::format("({},{},{},{}) ", p.x, p.y, p.w, p.h);
  return s;
}

// Panel i is held against want[i], so a correct set of boxes in the wrong reading order fails as
// well.
void expect_panels(const std::vector<Panel>& got, const std::vector<PixelRect>& want) {
  // Stops before the loop could index past a shorter list. It leaves only this helper, not the
  // calling test, so tests that index the panels themselves check the size again.
  ASSERT_EQ(got.size(), want.size()) << describe(got);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(near(got[i].rect(), want[i]))
        << "panel " << i << " got " << describe({got[i]}) << " want (" << want[i].x << ","
        << want[i].y << "," << want[i].w << "," << want[i].h << ")";
}

void expect_inside_page(const std::vector<Panel>& panels, const Image& page) {
  for (const Panel& p : panels) {
    // Summed in 64 bits, so that x + w cannot wrap round to a small number and pass.
    EXPECT_LE(uint64_t{p.x} + p.w, page.width);
    EXPECT_LE(uint64_t{p.y} + p.h, page.height);
  }
}

TEST(DetectPanels, GridsInReadingOrderBothWays) {
  struct Case {
    uint32_t w, h, rows, cols;
    PixelLayout layout;
  };
  const Case cases[] = {{1988, 3056, 3, 2, PixelLayout::Grey},
                        {1000, 1400, 2, 3, PixelLayout::Rgb},
                        {800, 600, 1, 2, PixelLayout::Rgb},
                        {1100, 900, 2, 2, PixelLayout::Grey}};
  for (const Case& c : cases) {
    PageStyle style;
    style.width = c.w;
    style.height = c.h;
    style.layout = c.layout;
    const GeneratedPage page = test::make_grid_page(style, c.rows, c.cols);
    DetectSettings settings;
    const auto ltr = detect_panels(page.image, settings);
    expect_panels(ltr, page.panels);
    expect_inside_page(ltr, page.image);
    for (const Panel& p : ltr) {
      EXPECT_FALSE(p.shape.has_value());
      EXPECT_FALSE(p.doubtful()) << describe({p});
    }
    // The same image is detected again with only the reading direction changed, and compared with
    // the generator's right-to-left list.
    settings.rtl = true;
    expect_panels(detect_panels(page.image, settings), page.panels_rtl);
  }
}

TEST(DetectPanels, ComicPagesOfFourToNinePanels) {
  for (uint32_t n = 4; n <= 9; ++n) {
    PageStyle style;
    // Each panel count gets a fixed seed of its own, so a failing page can be produced again.
    style.seed = n;
    const GeneratedPage page = test::make_comic_page(style, n);
    expect_panels(detect_panels(page.image, DetectSettings{}), page.panels);
  }
}

TEST(DetectPanels, BalloonAcrossGutterIsCut) {
  const GeneratedPage page = test::make_balloon_page(PageStyle{});
  const auto panels = detect_panels(page.image, DetectSettings{});
  expect_panels(panels, page.panels);
  ASSERT_EQ(panels.size(), 3u);
  // Both sides of the cut must carry the flag, not just the piece that follows it.
  EXPECT_TRUE(panels[0].has_flag(PanelFlag::SplitAtBalloon));
  EXPECT_TRUE(panels[1].has_flag(PanelFlag::SplitAtBalloon));
}

TEST(DetectPanels, SlantedGutterGivesShapedPanels) {
  PageStyle style;
  style.layout = PixelLayout::Rgb;
  const GeneratedPage page = test::make_slanted_gutter_page(style);
  DetectSettings settings;
  const auto panels = detect_panels(page.image, settings);
  expect_panels(panels, page.panels);
  // page.shaped runs parallel to the panels, so equal sizes are needed before one index can serve
  // both.
  ASSERT_EQ(panels.size(), page.shaped.size());
  for (size_t i = 0; i < panels.size(); ++i) EXPECT_EQ(panels[i].shape.has_value(), page.shaped[i]);
  // The gutter's far corners lie outside the shapes, their middles inside.
  const Panel& left = panels[0];
  // The point lies 20 pixels in from the rectangle's lower right corner: inside the rectangle, yet
  // beyond the slanted edge, so the mask must read 0 there and 1 at the centre.
  EXPECT_EQ(sample_shape_mask(*left.shape, static_cast<float>(left.x + left.w) - 20.0f,
                              static_cast<float>(left.y + left.h) - 20.0f),
            0.0f);
  EXPECT_EQ(sample_shape_mask(*left.shape, static_cast<float>(left.x + left.w / 2),
                              static_cast<float>(left.y + left.h / 2)),
            1.0f);

  // With outlines disallowed, the page that just gave shaped panels must give plain rectangles
  // only.
  settings.outline_allowed = false;
  for (const Panel& p : detect_panels(page.image, settings)) EXPECT_FALSE(p.shape.has_value());
}

TEST(DetectPanels, BorderlessPanelAndTintedPaper) {
  PageStyle style;
  style.layout = PixelLayout::Rgb;
  // Detection measures the paper level from the page and counts as ink what differs from it, so a
  // tinted background must not turn into one large region.
  style.paper = test::kTintedPaper;
  const GeneratedPage borderless = test::make_borderless_page(style);
  expect_panels(detect_panels(borderless.image, DetectSettings{}), borderless.panels);
  const GeneratedPage grid = test::make_grid_page(style, 2, 2);
  expect_panels(detect_panels(grid.image, DetectSettings{}), grid.panels);
}

TEST(DetectPanels, SplashPageIsOnePanel) {
  PageStyle style;
  style.width = 1200;
  style.height = 1800;
  const GeneratedPage page = test::make_splash_page(style);
  const auto panels = detect_panels(page.image, DetectSettings{});
  expect_panels(panels, page.panels);
}

TEST(DetectPanels, PagesDetectedOnSeveralThreadsAtOnceAgree) {
  PageStyle style;
  style.width = 900;
  style.height = 1300;
  const GeneratedPage page = test::make_slanted_gutter_page(style);
  const auto alone = detect_panels(page.image, DetectSettings{});
  // Sized before the threads start and not resized afterwards, so the references they hold stay
  // valid; each thread writes only its own element.
  std::vector<std::vector<Panel>> results(4);
  {
    // The jthread destructors join at the end of this block, so all four results are complete
    // before the comparison reads them.
    std::vector<std::jthread> threads;
    for (auto& r : results)
      threads.emplace_back([&] { r = detect_panels(page.image, DetectSettings{}); });
  }
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), alone.size());
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].rect(), alone[i].rect());
      EXPECT_EQ(r[i].flags, alone[i].flags);
      EXPECT_EQ(r[i].shape.has_value(), alone[i].shape.has_value());
      if (r[i].shape) {
        EXPECT_EQ(r[i].shape->bits, alone[i].shape->bits);
      }
    }
  }
}

TEST(DetectPanels, RegionsOfAtMostOnePercentAreSkipped) {
  // A solid black square of side s on a white 1000 x 1000 page: the thick ink is s + 2 wide, the
  // core s - 4, and the core's grown box s + 2 again. At s = 98 that box is exactly 1% of the page
  // and is skipped, though its 100 x 100 candidate would pass the size filter; at s = 99 it is cut.
  struct Case {
    uint32_t side;
    PixelRect want;
  };
  // The limit is 0.01 * 1,000,000 = 10,000 and the comparison is strict: 100 * 100 is skipped, 101
  // * 101 = 10,201 is kept. For side 99 the thick ink spans 399 to 500, and a pad of 0.004 * 1000
  // = 4 on each side gives 395 to 504, which is 109 wide.
  const Case cases[] = {{98, {0, 0, 1000, 1000}}, {99, {395, 395, 109, 109}}};
  for (const Case& c : cases) {
    Image page = make_image(1000, 1000, PixelLayout::Grey, 255);
    for (uint32_t y = 400; y < 400 + c.side; ++y) std::fill_n(page.row(y) + 400, c.side, 0);
    const auto panels = detect_panels(page, DetectSettings{});
    ASSERT_EQ(panels.size(), 1u) << c.side;
    EXPECT_EQ(panels[0].rect(), c.want) << c.side << ": " << describe(panels);
  }
}

TEST(DetectPanels, BadInputGivesTheWholePage) {
  struct Case {
    uint32_t w, h;
    uint8_t fill;
  };
  // Too small, flat colour (white and black), and a page so long and thin that its work copy's
  // shorter side rounds to under four pixels.
  const Case cases[] = {{31, 2000, 0}, {2000, 31, 255}, {32, 32, 255}, {500, 700, 255},
                        {500, 700, 0}, {40, 20000, 128}, {12000, 33, 10}};
  // A side of 31 returns before detection starts, while 32 x 32 just passes that check. A flat
  // black page has black as its paper level, so it holds no ink at all.
  for (const Case& c : cases) {
    const Image page = make_image(c.w, c.h, PixelLayout::Grey, c.fill);
    const auto panels = detect_panels(page, DetectSettings{});
    ASSERT_EQ(panels.size(), 1u) << c.w << "x" << c.h;
    EXPECT_EQ(panels[0].rect(), (PixelRect{0, 0, c.w, c.h}));
    // The fallback sets only width and height, so the flags, shape and confidence checked here are
    // the defaults of Panel.
    EXPECT_TRUE(panels[0].flags.empty());
    EXPECT_FALSE(panels[0].shape.has_value());
    EXPECT_EQ(panels[0].confidence, 1.0f);
  }
}

}  // namespace
}  // namespace qc
