#include "output/render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/base_test_support.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "output/archive_writers.h"

namespace qc {
namespace {

namespace fs = std::filesystem;

// At quality 100 a JPEG block of one value decodes to that value, so the tests draw regions
// aligned to 8-pixel blocks and read the block centres back.
constexpr uint8_t kExact = 100;

Image decoded(const Result<std::vector<uint8_t>>& jpeg) {
  EXPECT_TRUE(jpeg) << jpeg.error().text();
  auto image = decode_image(*jpeg, "page.jpg");
  EXPECT_TRUE(image) << image.error().text();
  return std::move(*image);
}

int grey_at(const Image& image, uint32_t x, uint32_t y) {
  return image.row(y)[size_t{x} * image.channels()];
}

// A grey image whose value at (x, y) is paint(x, y).
template <class Paint>
Image grey_image(uint32_t w, uint32_t h, Paint paint) {
  Image image = make_image(w, h, PixelLayout::Grey);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) image.row(y)[x] = paint(x, y);
  }
  return image;
}

// A mask of 1-pixel cells over the page, set where is_set(col, row).
template <class IsSet>
ShapeMask cell_mask(size_t w, size_t h, float origin_x, IsSet is_set) {
  ShapeMask mask;
  mask.width = w;
  mask.height = h;
  mask.origin_x = origin_x;
  mask.bits.assign((w * h + 63) / 64, 0);
  for (size_t row = 0; row < h; ++row) {
    for (size_t col = 0; col < w; ++col) {
      const size_t i = row * w + col;
      if (is_set(col, row)) mask.bits[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  return mask;
}

class RenderOutputPage : public test::TempDirTest {
 protected:
  // Saves a source page (grey as PNG, colour as a quality-100 JPEG) and returns its index.
  size_t add_source(const Image& image) {
    const fs::path file = path("source" + std::to_string(paths_.size()));
    if (image.layout == PixelLayout::Grey) {
      auto png = encode_grey_png(image);
      EXPECT_TRUE(png);
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()),
                 static_cast<std::streamsize>(png->size()));
    } else {
      EXPECT_TRUE(write_jpeg_file(image, file, kExact));
    }
    paths_.push_back(file);
    masks_.emplace_back(4);
    return paths_.size() - 1;
  }

  Result<std::vector<uint8_t>> render(const OutputPage& page, RenderSettings settings) {
    return render_output_page(page, paths_, masks_, settings);
  }

  std::vector<fs::path> paths_;
  std::vector<PanelMasks> masks_;
};

RenderSettings grey_screen(uint32_t w, uint32_t h) {
  return RenderSettings{w, h, 1.0f, kExact, false};
}

TEST_F(RenderOutputPage, EmptyPageIsWhiteAtScreenSize) {
  const Image page = decoded(render({}, RenderSettings{120, 88, 1.0f, 60, false}));
  EXPECT_EQ(page.width, 120u);
  EXPECT_EQ(page.height, 88u);
  EXPECT_EQ(page.layout, PixelLayout::Grey);
  for (uint8_t v : page.pixels) ASSERT_GE(v, 254);
}

TEST_F(RenderOutputPage, RectanglesArePastedUnblendedAndLaterOnesOnTop) {
  // Quadrants 0 / 80 / 160 / 240; the dark one sits at the crop's corner.
  const size_t src = add_source(grey_image(96, 96, [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x >= 32 ? 80 : 0) + (y >= 32 ? 160 : 0));
  }));
  const OutputPage page = {
      {src, 0, {0, 0, 64, 64}, 8, 16, 64, 64, false},
      // Enlarged copy of the 80-quadrant, partly under the next placement.
      {src, 1, {40, 8, 16, 16}, 80, 8, 32, 32, false},
      {src, 2, {32, 32, 32, 32}, 96, 24, 32, 32, false},
  };
  const Image out = decoded(render(page, grey_screen(160, 96)));
  EXPECT_EQ(grey_at(out, 12, 20), 0);
  EXPECT_EQ(grey_at(out, 60, 20), 80);
  EXPECT_EQ(grey_at(out, 12, 60), 160);
  EXPECT_EQ(grey_at(out, 60, 60), 240);
  EXPECT_EQ(grey_at(out, 84, 12), 80);
  EXPECT_EQ(grey_at(out, 100, 28), 240);  // the later panel covers the earlier one
  EXPECT_EQ(grey_at(out, 140, 80), 255);  // untouched canvas
}

TEST_F(RenderOutputPage, ShapedPanelFadesToWhite) {
  const size_t src = add_source(grey_image(64, 64, [](uint32_t, uint32_t) { return uint8_t{0}; }));
  // Cells are 1 pixel wide and shifted half a cell, so every sample blends two neighbours:
  // solid cells give coverage 1, alternating cells 0.5, no cells 0.
  masks_[src][0] = cell_mask(
      40, 64, -0.5f, [](size_t col, size_t) { return col < 16 || (col < 33 && col % 2 == 0); });
  const OutputPage page = {{src, 0, {0, 0, 64, 64}, 0, 0, 64, 64, false}};
  const Image out = decoded(render(page, grey_screen(64, 64)));
  EXPECT_EQ(grey_at(out, 4, 30), 0);     // inside: unchanged
  EXPECT_EQ(grey_at(out, 20, 30), 128);  // 0 * 0.5 + 127.5 rounds to 128
  EXPECT_EQ(grey_at(out, 28, 30), 128);
  EXPECT_EQ(grey_at(out, 52, 30), 255);  // outside the shape
}

TEST_F(RenderOutputPage, TurnedPanelIsBlendedBeforeTurning) {
  // 64 x 32 source: top 8 rows 100, then left half 0 and right half 200. The mask keeps the left
  // half only. Turned clockwise, the top rows become the right-hand columns and the left half
  // becomes the upper half; the dropped right half becomes white below.
  const size_t src = add_source(grey_image(64, 32, [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(y < 8 ? 100 : (x < 32 ? 0 : 200));
  }));
  masks_[src][1] = cell_mask(32, 32, 0.0f, [](size_t, size_t) { return true; });
  const OutputPage page = {{src, 1, {0, 0, 64, 32}, 16, 8, 32, 64, true}};
  const Image out = decoded(render(page, grey_screen(64, 80)));
  EXPECT_EQ(grey_at(out, 16 + 28, 8 + 12), 100);  // right-hand columns, upper half
  EXPECT_EQ(grey_at(out, 16 + 4, 8 + 12), 0);
  EXPECT_EQ(grey_at(out, 16 + 4, 8 + 52), 255);
  EXPECT_EQ(grey_at(out, 16 + 28, 8 + 52), 255);
  EXPECT_EQ(grey_at(out, 4, 12), 255);  // left of the block
}

struct GammaCase {
  float gamma;
  int expected;  // for a source value of 128
};

class RenderGamma : public RenderOutputPage, public ::testing::WithParamInterface<GammaCase> {};

TEST_P(RenderGamma, TableAppliesOnlyBeyondEpsilon) {
  const size_t src = add_source(grey_image(
      16, 16, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x < 8 ? 128 : 0); }));
  RenderSettings settings = grey_screen(32, 16);
  settings.gamma = GetParam().gamma;
  const Image out = decoded(render({{src, 0, {0, 0, 16, 16}, 0, 0, 16, 16, false}}, settings));
  EXPECT_EQ(grey_at(out, 4, 4), GetParam().expected);
  EXPECT_EQ(grey_at(out, 12, 4), 0);    // T[0]
  EXPECT_EQ(grey_at(out, 28, 4), 255);  // T[255]: the background stays white
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderGamma,
                         ::testing::Values(GammaCase{1.0f, 128},
                                           GammaCase{1.0f + std::ldexp(1.0f, -23), 128},
                                           GammaCase{1.0f + std::ldexp(1.0f, -22), 128},
                                           GammaCase{2.0f, 64}, GammaCase{0.5f, 181}));

TEST_F(RenderOutputPage, ColourAndGreyOutput) {
  Image red = make_image(32, 32, PixelLayout::Rgb);
  for (size_t i = 0; i < red.pixels.size(); i += 3) {
    red.pixels[i] = 200;
    red.pixels[i + 1] = 40;
    red.pixels[i + 2] = 40;
  }
  const size_t colour_src = add_source(red);
  const size_t grey_src =
      add_source(grey_image(32, 32, [](uint32_t, uint32_t) { return uint8_t{90}; }));
  const OutputPage page = {{colour_src, 0, {0, 0, 32, 32}, 0, 0, 32, 32, false},
                           {grey_src, 0, {0, 0, 32, 32}, 32, 0, 32, 32, false}};

  RenderSettings settings = grey_screen(64, 32);
  const Image grey = decoded(render(page, settings));
  EXPECT_EQ(grey.layout, PixelLayout::Grey);
  EXPECT_NEAR(grey_at(grey, 16, 16), 74, 1);  // Rec. 709: 0.2126 * 200 + 0.7874 * 40
  EXPECT_NEAR(grey_at(grey, 48, 16), 90, 1);

  settings.colour = true;
  const Image colour = decoded(render(page, settings));
  ASSERT_EQ(colour.layout, PixelLayout::Rgb);
  const uint8_t* r = colour.row(16) + 16 * 3;
  EXPECT_NEAR(r[0], 200, 3);
  EXPECT_NEAR(r[1], 40, 3);
  EXPECT_NEAR(r[2], 40, 3);
  const uint8_t* g = colour.row(16) + 48 * 3;
  EXPECT_NEAR(g[0], 90, 1);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[1], g[2]);
}

TEST_F(RenderOutputPage, ResizesToTheScreenWhateverTheCrop) {
  // A 2:1 enlargement and a squeeze, both landing exactly on their destinations.
  const size_t src = add_source(grey_image(
      50, 30, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 5 + y * 3) % 256); }));
  const OutputPage page = {{src, 0, {0, 0, 50, 30}, 0, 0, 100, 60, false},
                           {src, 0, {10, 0, 40, 30}, 100, 0, 7, 61, true}};
  const Image out = decoded(render(page, RenderSettings{107, 61, 1.3f, 88, true}));
  EXPECT_EQ(out.width, 107u);
  EXPECT_EQ(out.height, 61u);
  EXPECT_EQ(out.layout, PixelLayout::Rgb);
}

TEST_F(RenderOutputPage, UnreadableSourceGivesItsErrorUnchanged) {
  const size_t good = add_source(grey_image(8, 8, [](uint32_t, uint32_t) { return uint8_t{0}; }));
  paths_.push_back(path("missing.png"));
  masks_.emplace_back(1);
  const fs::path junk = path("junk.png");
  std::ofstream(junk) << "not an image";
  paths_.push_back(junk);
  masks_.emplace_back(1);

  for (size_t bad : {size_t{1}, size_t{2}}) {
    const OutputPage page = {{good, 0, {0, 0, 8, 8}, 0, 0, 8, 8, false},
                             {bad, 0, {0, 0, 8, 8}, 8, 0, 8, 8, false}};
    const auto result = render(page, grey_screen(16, 8));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), load_page_image(paths_[bad]).error().text());
  }
}

TEST_F(RenderOutputPage, PagesDrawnAtOnceOnThreadsMatchAndStoreAsScreenSizedJpegs) {
  const size_t src = add_source(
      grey_image(120, 90, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 2 + y); }));
  masks_[src][1] = cell_mask(60, 90, 0.0f, [](size_t col, size_t row) { return col + row < 100; });
  const OutputPage page = {{src, 0, {0, 0, 60, 90}, 4, 4, 90, 135, false},
                           {src, 1, {60, 0, 60, 90}, 100, 4, 135, 90, true}};
  const RenderSettings settings{240, 150, 1.4f, 80, false};

  std::vector<Result<std::vector<uint8_t>>> results(4, fail("not drawn"));
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] { result = render_output_page(page, paths_, masks_, settings); });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::vector<uint8_t>> pages;
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, *results[0]);
    pages.push_back(*result);
  }

  const fs::path cbz = path("book.cbz");
  const fs::path out = path("unpacked");
  ASSERT_TRUE(write_cbz(cbz, pages));
  fs::create_directories(out);
  test::run_ok("bsdtar", {"-xf", cbz.string(), "-C", out.string()});
  for (size_t i = 1; i <= pages.size(); ++i) {
    auto image = load_page_image(out / page_file_name(i));
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->width, 240u);
    EXPECT_EQ(image->height, 150u);
    EXPECT_EQ(image->layout, PixelLayout::Grey);
  }
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

// A colour picture that changes from pixel to pixel, so that any pixel taken from the wrong place
// or decoded differently shows in the output.
Image busy_colour(uint32_t w, uint32_t h, uint32_t seed) {
  Image image = make_image(w, h, PixelLayout::Rgb);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      uint8_t* p = image.row(y) + size_t{x} * 3;
      p[0] = static_cast<uint8_t>(x + (seed >> 27));
      p[1] = static_cast<uint8_t>(y * 3 + ((x / 5) % 2) * 80);
      p[2] = static_cast<uint8_t>((x ^ y) + (seed >> 25));
    }
  }
  return image;
}

// Rendering from JPEG pages, which decodes only the parts shown, gives the bytes that rendering from
// lossless copies of the pages' full decodes gives, cutting every crop from the whole page.
TEST_F(RenderOutputPage, PartialDecodingKeepsTheOutputBytes) {
  const Image colour = busy_colour(301, 419, 3);
  const Image grey = to_grey(busy_colour(255, 177, 9));
  std::vector<fs::path> jpegs, pngs;
  for (const Image* image : {&colour, &grey}) {
    const fs::path jpeg = path(fmt::format("page{}.jpg", jpegs.size()));
    ASSERT_TRUE(write_jpeg_file(*image, jpeg, 85));
    auto full = load_page_image(jpeg);
    ASSERT_TRUE(full);
    // The full decode kept losslessly: a PPM (or PGM) turned into PNG by ImageMagick.
    const fs::path pnm = path(fmt::format("page{}.pnm", pngs.size()));
    const std::string header = fmt::format("{}\n{} {}\n255\n", full->channels() == 1 ? "P5" : "P6",
                                           full->width, full->height);
    std::ofstream(pnm, std::ios::binary) << header
        << std::string(full->pixels.begin(), full->pixels.end());
    const fs::path png = path(fmt::format("page{}.png", pngs.size()));
    test::run_ok("convert", {pnm.string(), png.string()});
    jpegs.push_back(jpeg);
    pngs.push_back(png);
  }
  std::vector<PanelMasks> masks(2, PanelMasks(4));
  // Cells shifted half a pixel: most samples blend two neighbours, at coverages between 0 and 1.
  masks[0][2] = cell_mask(301, 419, -0.5f, [](size_t col, size_t row) { return (col + row) % 3 != 0; });
  const std::vector<OutputPage> pages = {
      // Several panels of one page, odd corners, one turned, one shaped, one reaching past the edge.
      {{0, 0, {13, 7, 91, 133}, 0, 0, 60, 90, false},
       {0, 1, {150, 201, 140, 77}, 70, 0, 100, 55, true},
       {0, 2, {3, 250, 117, 169}, 0, 100, 80, 115, false},
       {1, 0, {31, 17, 200, 151}, 90, 120, 110, 83, false},
       {0, 3, {280, 400, 60, 60}, 150, 220, 19, 19, false}},
      {{1, 1, {0, 0, 255, 177}, 5, 5, 170, 118, false}, {1, 2, {101, 63, 9, 11}, 180, 5, 17, 21, true}},
  };
  for (const bool colour_out : {false, true}) {
    const RenderSettings settings{200, 240, 1.3f, 88, colour_out};
    for (const OutputPage& page : pages) {
      const auto from_jpeg = render_output_page(page, jpegs, masks, settings);
      // The reference also draws each whole page off the canvas, so that every crop is cut from
      // the page's full decode.
      OutputPage reference = page;
      for (const size_t source : {0, 1}) {
        reference.push_back({source, 3, {0, 0, 1000, 1000}, settings.width, 0, 1, 1, false});
      }
      const auto from_png = render_output_page(reference, pngs, masks, settings);
      ASSERT_TRUE(from_jpeg) << from_jpeg.error().text();
      ASSERT_TRUE(from_png) << from_png.error().text();
      EXPECT_TRUE(*from_jpeg == *from_png);
    }
  }
  // Grey output of colour pages without the gamma table is drawn on a grey canvas; a gamma just
  // far enough from 1 to apply the table, whose entries all stay the same, draws on an RGB one.
  // Both give the same bytes.
  const float identity_gamma = 1.0f + std::ldexp(1.0f, -22);
  for (const OutputPage& page : pages) {
    const auto grey_canvas = render_output_page(page, jpegs, masks, {200, 240, 1.0f, 88, false});
    const auto rgb_canvas = render_output_page(page, jpegs, masks, {200, 240, identity_gamma, 88, false});
    ASSERT_TRUE(grey_canvas && rgb_canvas);
    EXPECT_TRUE(*grey_canvas == *rgb_canvas);
  }
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

// A page with a transparent background is drawn as ink on white paper, in grey and in colour.
TEST_F(RenderOutputPage, TransparentSourceIsLaidOverWhite) {
  for (const char* colourspace : {"Gray", "sRGB"}) {
    const fs::path png = path(fmt::format("{}.png", colourspace));
    test::run_ok("convert",
                 {"-size", "64x64", "xc:none", "-fill", "black", "-draw", "rectangle 16,16 47,47",
                  "-colorspace", colourspace, "-define",
                  fmt::format("png:color-type={}", colourspace == std::string("Gray") ? 4 : 6),
                  png.string()});
    std::vector<fs::path> paths = {png};
    const std::vector<PanelMasks> masks(1, PanelMasks(1));
    const OutputPage page = {{0, 0, {0, 0, 64, 64}, 0, 0, 64, 64, false}};
    for (const bool colour_out : {false, true}) {
      const Image out = decoded(render_output_page(page, paths, masks, {64, 64, 1.0f, kExact, colour_out}));
      EXPECT_EQ(grey_at(out, 4, 4), 255) << colourspace;
      EXPECT_LE(grey_at(out, 30, 30), 1) << colourspace;
    }
  }
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

PanelPlacement from_page(size_t page) { return {page, 0, {0, 0, 8, 8}, 0, 0, 8, 8, false}; }

TEST(RenderGroups, RunsOfPagesThatBeginOnTheSameSourcePage) {
  struct Case {
    std::vector<OutputPage> pages;
    std::vector<std::pair<size_t, size_t>> groups;  // first, count
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{}}, {{0, 1}}},
      {{{from_page(0)}, {from_page(0), from_page(1)}, {from_page(1)}, {from_page(2)}},
       {{0, 2}, {2, 1}, {3, 1}}},
      // Only the first placement counts, and a page without placements joins the run before it.
      {{{from_page(3), from_page(0)}, {}, {from_page(3)}, {from_page(1)}, {}}, {{0, 3}, {3, 2}}},
      {{{}, {from_page(0)}}, {{0, 1}, {1, 1}}},
      // A source page met again after another is a new run.
      {{{from_page(0)}, {from_page(1)}, {from_page(0)}}, {{0, 1}, {1, 1}, {2, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> groups;
    for (const RenderGroup& g : group_by_first_source(c.pages))
      groups.emplace_back(g.first, g.count);
    EXPECT_EQ(groups, c.groups);
  }
}

// Pages drawn together from shared decodes give each page's bytes alone, whatever the pages show of
// each source, the layouts of those sources and the canvas each page needs.
TEST_F(RenderOutputPage, PagesDrawnTogetherGiveTheBytesOfEachAlone) {
  const size_t colour = add_source(busy_colour(301, 419, 5));
  const size_t grey = add_source(to_grey(busy_colour(255, 177, 11)));
  masks_[colour][2] =
      cell_mask(301, 419, -0.5f, [](size_t col, size_t row) { return (col * row) % 5 != 1; });
  const std::vector<OutputPage> pages = {
      {{colour, 0, {13, 7, 91, 133}, 0, 0, 60, 90, false},
       {grey, 1, {0, 0, 100, 70}, 70, 0, 50, 35, true}},
      {{grey, 0, {31, 17, 200, 151}, 0, 0, 110, 83, false}},  // grey only, beside colour pages
      {},
      {{colour, 2, {150, 201, 140, 77}, 0, 0, 100, 55, false},
       {colour, 3, {280, 400, 60, 60}, 100, 60, 19, 19, true}},
  };
  for (const RenderSettings& settings :
       {RenderSettings{200, 240, 1.3f, 88, false}, RenderSettings{200, 240, 1.0f, 88, true}}) {
    size_t begun = 0;
    const auto together = render_output_pages(pages, paths_, masks_, settings, [&] { ++begun; });
    ASSERT_TRUE(together) << together.error().text();
    ASSERT_EQ(together->size(), pages.size());
    EXPECT_EQ(begun, pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const auto alone = render(pages[i], settings);
      ASSERT_TRUE(alone) << alone.error().text();
      EXPECT_TRUE((*together)[i] == *alone) << "page " << i;
    }
  }
}

}  // namespace
}  // namespace qc
