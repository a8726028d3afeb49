/*
 * Checks resize against properties that need no stored pictures: exact output size, constant
 * images staying constant, averaging when shrinking, identity at equal size, and independent
 * channels. Inputs come from fixed formulas and seeds, so a failure repeats with the same pixels.
 * One test compares with ImageMagick by passing image files through a scratch folder, so it
 * depends on the external convert command. The last test holds the rectangle overload to the
 * result of cropping first.
 */
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/resize.h"
#include "image/image_test_support.h"

namespace qc {
namespace {

using test::difference;
using test::read_pnm;
using test::ScratchDir;
using test::write_pnm;

constexpr ResizeFilter kFilters[] = {ResizeFilter::Triangle, ResizeFilter::CatmullRom,
                                     ResizeFilter::Lanczos3};
constexpr PixelLayout kLayouts[] = {PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb,
                                    PixelLayout::Rgba};

struct Size {
  uint32_t w, h;
};

TEST(Resize, GivesExactlyTheSizeAskedAndKeepsAConstantImageConstant) {
  const Size sources[] = {{1, 1}, {7, 5}, {300, 200}};
  // The targets mix directions: 300x200 to 299x201 shrinks one axis by a pixel while growing the
  // other, and 1x9 or 13x1 collapses a single axis.
  const Size targets[] = {{1, 1}, {1, 9}, {13, 1}, {3, 2}, {299, 201}, {1000, 17}};
  for (ResizeFilter filter : kFilters) {
    for (PixelLayout layout : kLayouts) {
      for (Size s : sources) {
        for (Size t : targets) {
          const Image out = resize(make_image(s.w, s.h, layout, 173), t.w, t.h, filter);
          ASSERT_EQ(out.width, t.w);
          ASSERT_EQ(out.height, t.h);
          ASSERT_EQ(out.layout, layout);
          // A constant survives only if the weights of each output pixel sum to one, including at
          // the borders, where part of the kernel falls off the image.
          ASSERT_EQ(out.pixels, std::vector<uint8_t>(size_t{t.w} * t.h * channel_count(layout), 173))
              << s.w << "x" << s.h << " to " << t.w << "x" << t.h;
        }
      }
    }
  }
}

Image checkerboard(uint32_t width, uint32_t height) {
  Image image = make_image(width, height, PixelLayout::Grey);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) image.row(y)[x] = (x + y) % 2 ? 255 : 0;
  return image;
}

TEST(Resize, ShrinkingAFineCheckerboardAveragesToMidGrey) {
  const Image board = checkerboard(1000, 700);
  for (ResizeFilter filter : kFilters) {
    for (Size t : {Size{333, 233}, Size{97, 61}, Size{1, 1}}) {
      const Image out = resize(board, t.w, t.h, filter);
      // Picking single source pixels would give 0 or 255. The tolerance admits 125 to 130.
      for (uint8_t v : out.pixels) ASSERT_NEAR(v, 127.5, 3.0) << t.w << "x" << t.h;
    }
  }
}

TEST(Resize, SameSizeIsTheIdentity) {
  const Image board = checkerboard(31, 17);
  // At equal size these kernels weigh the pixel itself 1 and its neighbours 0. Neighbours here
  // differ by 255, so any blending would show.
  for (ResizeFilter filter : kFilters) EXPECT_EQ(resize(board, 31, 17, filter).pixels, board.pixels);
}

// Smooth shapes with fine noise on top, like a scanned photograph.
Image photo_like(uint32_t width, uint32_t height, PixelLayout layout) {
  Image image = make_image(width, height, layout);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (size_t c = 0; c < image.channels(); ++c) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte of the state maps 0 to 255 onto -20 to 20.
        const double noise = double(seed >> 24) / 255.0 * 40.0 - 20.0;
        // Adding c shifts the pattern per channel, so mixed-up channels cannot match. The sum
        // spans at most 128 ± 110, or 18 to 238.
        const double smooth = 128 + 70 * std::sin(x * 0.031 + c) * std::cos(y * 0.047 - c) +
                              40 * std::sin((x + 2.0 * y) * 0.011);
        // Noise can take the value to -2 or 258, and converting a double outside the range of
        // uint8_t is undefined, hence the clamp.
        image.row(y)[x * image.channels() + c] =
            static_cast<uint8_t>(std::clamp(smooth + noise, 0.0, 255.0));
      }
    }
  }
  return image;
}

TEST(Resize, ChannelsAreResampledIndependently) {
  // Alpha is treated like any other channel, so colour must not be weighted by it.
  for (PixelLayout layout : {PixelLayout::GreyAlpha, PixelLayout::Rgb, PixelLayout::Rgba}) {
    const Image image = photo_like(120, 90, layout);
    const size_t channels = image.channels();
    for (ResizeFilter filter : kFilters) {
      for (Size t : {Size{77, 131}, Size{311, 40}}) {
        const Image out = resize(image, t.w, t.h, filter);
        for (size_t c = 0; c < channels; ++c) {
          Image plane = make_image(120, 90, PixelLayout::Grey);
          // Samples are interleaved without row padding: in Rgb, pixel 5 of channel 2 is sample
          // 17.
          for (size_t i = 0; i < plane.pixels.size(); ++i) plane.pixels[i] = image.pixels[channels * i + c];
          const Image expected = resize(plane, t.w, t.h, filter);
          for (size_t i = 0; i < expected.pixels.size(); ++i)
            ASSERT_EQ(out.pixels[channels * i + c], expected.pixels[i]) << i;
        }
      }
    }
  }
}

TEST(Resize, AgreesWithImageMagick) {
  ScratchDir dir;
  struct Filter {
    ResizeFilter filter;
    const char* name;
  };
  const Filter filters[] = {{ResizeFilter::Triangle, "Triangle"},
                            {ResizeFilter::CatmullRom, "Catrom"},
                            {ResizeFilter::Lanczos3, "Lanczos"}};
  for (PixelLayout layout : {PixelLayout::Grey, PixelLayout::Rgb}) {
    const Image source = photo_like(400, 300, layout);
    const char* ext = layout == PixelLayout::Grey ? "pgm" : "ppm";
    const auto in = dir / fmt::format("in.{}", ext);
    write_pnm(in, source);
    for (const Filter& f : filters) {
      for (Size t : {Size{157, 113}, Size{400, 97}, Size{97, 300}, Size{390, 61}, Size{1248, 832}}) {
        const auto out = dir / fmt::format("out.{}", ext);
        // The "!" makes ImageMagick ignore the aspect ratio; without it, 400x97 would come out
        // about 129x97.
        test::run_ok("convert", {in.string(), "-filter", f.name, "-resize",
                                 fmt::format("{}x{}!", t.w, t.h), out.string()});
        const Image expected = read_pnm(out);
        const Image ours = resize(source, t.w, t.h, f.filter);
        const auto d = difference(ours, expected);
        // The maximum bounds the worst sample; the mean bounds small errors spread over many.
        EXPECT_LE(d.max, 2) << f.name << " " << t.w << "x" << t.h;
        EXPECT_LT(d.mean, 0.3) << f.name << " " << t.w << "x" << t.h;
      }
    }
  }
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

// Resizing a rectangle of an image gives what resizing its crop gives: the rectangle's edges are
// the image's edges, whatever lies beyond them.
TEST(Resize, ARectangleResizesAsItsCrop) {
  // The last area overruns the 97x61 image, leaving 37x41 pixels inside, and both paths must treat
  // that alike.
  constexpr PixelRect kAreas[] = {{0, 0, 97, 61}, {13, 7, 40, 30}, {50, 31, 47, 30}, {90, 0, 7, 61},
                                  {5, 60, 80, 1}, {60, 20, 500, 500}};
  // 40x30 and 7x61 equal the size of one area each, which covers the unscaled case.
  constexpr Size kSizes[] = {{23, 17}, {120, 90}, {40, 30}, {7, 61}};
  for (const PixelLayout layout : kLayouts) {
    Image image = make_image(97, 61, layout);
    uint32_t state = 5;
    // With noise everywhere, a pixel read from beyond the rectangle would change the result.
    for (uint8_t& v : image.pixels) v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    for (const PixelRect& area : kAreas) {
      for (const Size& size : kSizes) {
        SCOPED_TRACE(::testing::Message() << int(layout) << " " << area.x << "," << area.y << " " << area.w
                                          << "x" << area.h << " to " << size.w << "x" << size.h);
        // Lanczos3 has the widest kernel of the three, so it reaches furthest past the rectangle's
        // edges.
        const Image expected = resize(crop(image, area), size.w, size.h, ResizeFilter::Lanczos3);
        const Image got = resize(image, area, size.w, size.h, ResizeFilter::Lanczos3);
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_TRUE(got.pixels == expected.pixels);
      }
    }
  }
}

}  // namespace
}  // namespace qc
