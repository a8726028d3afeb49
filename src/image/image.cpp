#include "image/image.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "base/cpu.h"

namespace qc {

namespace {

// Rec. 709 luma weights scaled to 2^15; they sum to exactly 2^15 so that white stays 255.
constexpr uint32_t kLumaR = 6966;
constexpr uint32_t kLumaG = 23436;
constexpr uint32_t kLumaB = 2366;
constexpr int kLumaShift = 15;
static_assert(kLumaR + kLumaG + kLumaB == (1u << kLumaShift));

inline uint8_t luma(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((kLumaR * r + kLumaG * g + kLumaB * b + (1u << (kLumaShift - 1))) >>
                              kLumaShift);
}

// A sample of a pixel with coverage `alpha`, laid over white: v a + 255 (255 - a), rounded, / 255.
inline uint32_t over_white(uint32_t v, uint32_t alpha) {
  return (v * alpha + 255 * (255 - alpha) + 127) / 255;
}

QC_VECTOR_CLONES void rgb_to_grey_loop(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QC_GREY_AVX2 1

// The same integer sums as luma(), eight pixels (24 bytes, read as two overlapping 16-byte loads)
// at a time: each pixel's samples are spread to 16-bit lanes as the pairs (R, G) and (B, 1), which
// meet the weight pairs (R, G) and (B, rounding) in two multiply-adds. Every instruction works
// within each 128-bit half: the low half takes pixels 0-3 (its bytes 0-11), the high half pixels
// 4-7 (its bytes 4-15). Gives the eight grey values in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i grey_of_eight(const uint8_t* p) {
  constexpr char kNone = -128;  // a shuffle index that gives zero
  const __m256i red_green = _mm256_setr_epi8(0, kNone, 1, kNone, 3, kNone, 4, kNone, 6, kNone, 7, kNone, 9, kNone,
                                             10, kNone, 4, kNone, 5, kNone, 7, kNone, 8, kNone, 10, kNone, 11,
                                             kNone, 13, kNone, 14, kNone);
  const __m256i blue = _mm256_setr_epi8(2, kNone, kNone, kNone, 5, kNone, kNone, kNone, 8, kNone, kNone, kNone, 11,
                                        kNone, kNone, kNone, 6, kNone, kNone, kNone, 9, kNone, kNone, kNone, 12,
                                        kNone, kNone, kNone, 15, kNone, kNone, kNone);
  const __m256i one_above = _mm256_set1_epi32(1 << 16);
  const __m256i weights_rg = _mm256_set1_epi32(static_cast<int32_t>(kLumaR | kLumaG << 16));
  const __m256i weights_b = _mm256_set1_epi32(static_cast<int32_t>(kLumaB | (1u << (kLumaShift - 1)) << 16));
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
  const __m256i rg = _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, red_green), weights_rg);
  const __m256i b1 = _mm256_madd_epi16(_mm256_or_si256(_mm256_shuffle_epi8(bytes, blue), one_above), weights_b);
  return _mm256_srli_epi32(_mm256_add_epi32(rg, b1), kLumaShift);
}

// Sixteen pixels at a time; returns the pixels done, a multiple of sixteen (the caller finishes the
// rest).
__attribute__((target("avx2"))) size_t rgb_to_grey_avx2(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                        size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i words = _mm256_packus_epi32(grey_of_eight(src + 3 * i), grey_of_eight(src + 3 * i + 24));
    // Halves hold pixels 0-3 and 8-11 | 4-7 and 12-15: put the four groups in order.
    const __m256i ordered = _mm256_permute4x64_epi64(words, 0xD8);
    const __m256i grey = _mm256_packus_epi16(ordered, ordered);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(grey));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i + 8), _mm256_extracti128_si256(grey, 1));
  }
  return i;
}
#endif

void rgb_to_grey(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  size_t done = 0;
#if defined(QC_GREY_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) done = rgb_to_grey_avx2(src, dst, n);
#endif
  rgb_to_grey_loop(src + 3 * done, dst + done, n - done);
}

QC_VECTOR_CLONES void rgba_to_grey(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = src[4 * i + 3];
    dst[i] = luma(over_white(src[4 * i], a), over_white(src[4 * i + 1], a), over_white(src[4 * i + 2], a));
  }
}

QC_VECTOR_CLONES void grey_alpha_to_grey(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(over_white(src[2 * i], src[2 * i + 1]));
}

QC_VECTOR_CLONES void rgba_to_rgb(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = src[4 * i + 3];
    for (size_t c = 0; c < 3; ++c) dst[3 * i + c] = static_cast<uint8_t>(over_white(src[4 * i + c], a));
  }
}

QC_VECTOR_CLONES void grey_to_rgb(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = src[i];
    dst[3 * i] = v;
    dst[3 * i + 1] = v;
    dst[3 * i + 2] = v;
  }
}

}  // namespace

Image make_image(uint32_t width, uint32_t height, PixelLayout layout, uint8_t fill) {
  Image image{width, height, layout, {}};
  image.pixels.assign(size_t{width} * height * channel_count(layout), fill);
  return image;
}

Image unfilled_image(uint32_t width, uint32_t height, PixelLayout layout) {
  Image image{width, height, layout, {}};
  image.pixels.resize(size_t{width} * height * channel_count(layout));
  return image;
}

Image to_grey(const Image& image) {
  if (image.layout == PixelLayout::Grey) return image;
  Image out = unfilled_image(image.width, image.height, PixelLayout::Grey);
  const size_t n = size_t{image.width} * image.height;
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  switch (image.layout) {
    case PixelLayout::GreyAlpha:
      grey_alpha_to_grey(src, dst, n);
      break;
    case PixelLayout::Rgb:
      rgb_to_grey(src, dst, n);
      break;
    case PixelLayout::Rgba:
      rgba_to_grey(src, dst, n);
      break;
    case PixelLayout::Grey:
      break;
  }
  return out;
}

Image to_rgb(const Image& image) {
  if (image.layout == PixelLayout::Rgb) return image;
  if (image.layout == PixelLayout::GreyAlpha) return to_rgb(to_grey(image));
  Image out = unfilled_image(image.width, image.height, PixelLayout::Rgb);
  const size_t n = size_t{image.width} * image.height;
  if (image.layout == PixelLayout::Rgba) {
    rgba_to_rgb(image.pixels.data(), out.pixels.data(), n);
  } else {
    grey_to_rgb(image.pixels.data(), out.pixels.data(), n);
  }
  return out;
}

Image crop(const Image& image, PixelRect rect) {
  const uint32_t x0 = std::min(rect.x, image.width);
  const uint32_t y0 = std::min(rect.y, image.height);
  const uint32_t w = std::min(rect.w, image.width - x0);
  const uint32_t h = std::min(rect.h, image.height - y0);
  Image out = unfilled_image(w, h, image.layout);
  const size_t offset = size_t{x0} * image.channels();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = image.row(y0 + y) + offset;
    std::copy(src, src + out.stride(), out.row(y));
  }
  return out;
}

namespace {

// Turning walks the source in square tiles so that both the rows read and the columns written stay
// in cache.
constexpr uint32_t kTurnTile = 64;

template <size_t C>
void rotate_cw_tiled(const Image& src, Image& dst) {
  const uint32_t w = src.width;
  const uint32_t h = src.height;
  for (uint32_t ty = 0; ty < h; ty += kTurnTile) {
    const uint32_t ty1 = std::min(h, ty + kTurnTile);
    for (uint32_t tx = 0; tx < w; tx += kTurnTile) {
      const uint32_t tx1 = std::min(w, tx + kTurnTile);
      for (uint32_t x = tx; x < tx1; ++x) {
        uint8_t* out = dst.row(x);
        for (uint32_t y = ty; y < ty1; ++y) {
          const uint8_t* in = src.row(y) + size_t{x} * C;
          uint8_t* o = out + size_t{h - 1 - y} * C;
          for (size_t c = 0; c < C; ++c) o[c] = in[c];
        }
      }
    }
  }
}

}  // namespace

Image rotate_cw(const Image& image) {
  Image out = unfilled_image(image.height, image.width, image.layout);
  switch (image.layout) {
    case PixelLayout::Grey: rotate_cw_tiled<1>(image, out); break;
    case PixelLayout::GreyAlpha: rotate_cw_tiled<2>(image, out); break;
    case PixelLayout::Rgb: rotate_cw_tiled<3>(image, out); break;
    case PixelLayout::Rgba: rotate_cw_tiled<4>(image, out); break;
  }
  return out;
}

}  // namespace qc
