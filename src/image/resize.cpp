// Separable resampling: a horizontal and a vertical pass through an 8-bit intermediate image, in
// the order that costs less.
//
// Each pass precomputes, for every output column (or row), the span of input samples it reads and
// their normalised weights. The kernel is stretched by the shrink factor when shrinking, so every
// input pixel contributes (an average, not a skip). The window is clipped at the image edge and the
// weights renormalised over what is left, which keeps a constant image constant up to the border.
#include "image/resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QC_RESIZE_AVX2 1
#endif

namespace qc {

namespace {

constexpr double kTriangleSupport = 1.0;
constexpr double kCatmullRomSupport = 2.0;
constexpr double kLanczosSupport = 3.0;

double triangle(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// The cubic with B = 0, C = 0.5 (Keys' a = -0.5).
double catmull_rom(double x) {
  x = std::abs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  return std::abs(x) < kLanczosSupport ? sinc(x) * sinc(x / kLanczosSupport) : 0.0;
}

struct Kernel {
  double (*weight)(double);
  double support;
};

Kernel kernel_of(ResizeFilter filter) {
  switch (filter) {
    case ResizeFilter::Triangle: return {triangle, kTriangleSupport};
    case ResizeFilter::CatmullRom: return {catmull_rom, kCatmullRomSupport};
    case ResizeFilter::Lanczos3: return {lanczos3, kLanczosSupport};
  }
  return {triangle, kTriangleSupport};
}

// The pixels a pass reads: a whole image or a rectangle of one, rows `pitch` bytes apart.
struct View {
  const uint8_t* base = nullptr;
  size_t pitch = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::Grey;

  size_t stride() const { return size_t{width} * channel_count(layout); }  // bytes of one row
  const uint8_t* row(uint32_t y) const { return base + size_t{y} * pitch; }
};

// REQUIRES: `area` lies inside the image.
View view_of(const Image& image, PixelRect area) {
  return {image.row(area.y) + size_t{area.x} * image.channels(), image.stride(), area.w, area.h, image.layout};
}

View view_of(const Image& image) { return view_of(image, {0, 0, image.width, image.height}); }

// The span of one output sample: `count` input samples from `first`, with their weights.
struct Span {
  uint32_t first = 0;
  uint32_t count = 0;
};

// Fixed-point weights of one pass. Every output reads `taps` inputs from first[i] (all inside the
// input); weights beyond an output's own span are zero. Weights are 16-bit so that SSE2 can multiply
// pairs of them; `bits` is chosen per pass as large as the largest weight allows, and the weights of
// each output sum exactly to 2^bits, which keeps flat areas exactly flat.
struct Taps {
  uint32_t taps = 0;
  int bits = 0;
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;  // taps up to the end of the output's own span (the rest are zero)
  std::vector<int16_t> weights;  // `taps` per output
};

constexpr int kMaxWeightBits = 22;  // 255 x (sum of |weights| < 2) x 2^22 fits a 32-bit accumulator
constexpr double kMaxFixedWeight = 32000.0;  // below 2^15, leaving room for the sum correction
constexpr uint32_t kSimdTaps = 8;  // one SSE2 register of 16-bit weights

Taps compute_taps(uint32_t in_size, uint32_t out_size, Kernel kernel, uint32_t tap_multiple) {
  const double scale = double(in_size) / double(out_size);
  const double stretch = std::max(scale, 1.0);
  const double support = kernel.support * stretch;
  const auto window = static_cast<uint32_t>(std::ceil(support)) * 2 + 1;
  std::vector<Span> spans(out_size);
  std::vector<double> w(size_t{out_size} * window, 0.0);
  double largest = 0.0;
  uint32_t widest = 1;
  for (uint32_t i = 0; i < out_size; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::max(centre - support + 0.5, 0.0));
    const auto hi = std::min(static_cast<int64_t>(centre + support + 0.5), int64_t{in_size});
    int64_t n = std::clamp<int64_t>(hi - lo, 1, window);
    const int64_t first = std::min<int64_t>(lo, int64_t{in_size} - n);
    double* wi = &w[size_t{i} * window];
    double sum = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      wi[k] = kernel.weight((double(first + k) - centre + 0.5) / stretch);
      sum += wi[k];
    }
    if (sum == 0.0) {  // no kernel mass inside the image: fall back to the nearest sample
      n = 1;
      wi[0] = sum = 1.0;
    }
    for (int64_t k = 0; k < n; ++k) {
      wi[k] /= sum;
      largest = std::max(largest, std::abs(wi[k]));
    }
    spans[i] = {static_cast<uint32_t>(first), static_cast<uint32_t>(n)};
    widest = std::max(widest, static_cast<uint32_t>(n));
  }
  Taps taps;
  taps.taps = (widest + tap_multiple - 1) / tap_multiple * tap_multiple;
  if (taps.taps > in_size) taps.taps = widest;
  taps.bits = std::clamp(static_cast<int>(std::floor(std::log2(kMaxFixedWeight / largest))), 0, kMaxWeightBits);
  const double one = std::ldexp(1.0, taps.bits);
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(size_t{out_size} * taps.taps, 0);
  for (uint32_t i = 0; i < out_size; ++i) {
    // Shift the window left where it would run past the input's end; the leading taps get zeros.
    const uint32_t first = std::min(spans[i].first, in_size - taps.taps);
    const uint32_t skip = spans[i].first - first;
    taps.first[i] = first;
    taps.count[i] = skip + spans[i].count;
    int16_t* out = &taps.weights[size_t{i} * taps.taps + skip];
    const double* wi = &w[size_t{i} * window];
    int32_t fixed_sum = 0;
    uint32_t peak = 0;
    for (uint32_t k = 0; k < spans[i].count; ++k) {
      out[k] = static_cast<int16_t>(std::lround(wi[k] * one));
      fixed_sum += out[k];
      if (std::abs(out[k]) > std::abs(out[peak])) peak = k;
    }
    out[peak] = static_cast<int16_t>(out[peak] + (static_cast<int32_t>(one) - fixed_sum));
  }
  return taps;
}

inline uint8_t to_byte(int32_t acc, int bits) {
  return static_cast<uint8_t>(std::clamp((acc + (int32_t{1} << bits >> 1)) >> bits, 0, 255));
}

template <size_t C>
void horizontal_scalar(const View& src, Image& dst, const Taps& t, uint32_t x_begin) {
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    for (uint32_t x = x_begin; x < dst.width; ++x) {
      const uint8_t* p = in + size_t{t.first[x]} * C;
      const int16_t* w = &t.weights[size_t{x} * t.taps];
      int32_t acc[C] = {};
      for (uint32_t k = 0; k < t.taps; ++k, p += C)
        for (size_t c = 0; c < C; ++c) acc[c] += w[k] * p[c];
      for (size_t c = 0; c < C; ++c) out[size_t{x} * C + c] = to_byte(acc[c], t.bits);
    }
  }
}

#if defined(__SSE2__)

// The last row of an RGB image, where reading a pixel as four bytes would run past the image.
template <size_t C>
void horizontal_last_row(const View& src, Image& dst, const Taps& t) {
  const uint32_t y = src.height - 1;
  Image last_out = unfilled_image(dst.width, 1, dst.layout);
  horizontal_scalar<C>(View{src.row(y), src.pitch, src.width, 1, src.layout}, last_out, t, 0);
  std::copy(last_out.pixels.begin(), last_out.pixels.end(), dst.row(y));
}

// Two neighbouring 16-bit weights in one 32-bit word, the first in the low half: the operand that
// multiplies an interleaved pair of samples in one multiply-add.
int32_t weight_pair(int16_t first, int16_t second) {
  return static_cast<int32_t>(static_cast<uint16_t>(first) | uint32_t{static_cast<uint16_t>(second)} << 16);
}

std::vector<int32_t> weight_pairs(const std::vector<int16_t>& weights) {
  std::vector<int32_t> pairs(weights.size() / 2);
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = weight_pair(weights[2 * i], weights[2 * i + 1]);
  return pairs;
}

// Grey rows: eight taps per multiply-add, four outputs summed together.
void horizontal_grey_sse2(const View& src, Image& dst, const Taps& t) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(int32_t{1} << t.bits >> 1);
  const uint32_t blocks = dst.width / 4 * 4;
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    for (uint32_t x = 0; x < blocks; x += 4) {
      __m128i acc[4];
      for (uint32_t j = 0; j < 4; ++j) {
        const uint8_t* p = in + t.first[x + j];
        const int16_t* w = &t.weights[size_t{x + j} * t.taps];
        __m128i a = zero;
        for (uint32_t k = 0; k < t.taps; k += kSimdTaps) {
          const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)), zero);
          a = _mm_add_epi32(a, _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))));
        }
        acc[j] = a;
      }
      // Sum each register's four lanes, the four outputs side by side.
      const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(acc[0], acc[1]), _mm_unpackhi_epi32(acc[0], acc[1]));
      const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(acc[2], acc[3]), _mm_unpackhi_epi32(acc[2], acc[3]));
      __m128i sum = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
      sum = _mm_srai_epi32(_mm_add_epi32(sum, round), t.bits);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
      const int32_t four = _mm_cvtsi128_si32(bytes);
      std::memcpy(out + x, &four, 4);
    }
  }
  if (blocks < dst.width) horizontal_scalar<1>(src, dst, t, blocks);
}

// Colour rows (three or four bytes a pixel): two taps per multiply-add, the bytes of the two
// pixels interleaved so that each 32-bit lane collects one channel. A pixel is read as four bytes;
// for RGB the fourth belongs to the next pixel and lands in a lane that is thrown away, and the
// last row, where that byte would lie past the image, is left to the scalar loop.
template <size_t C>
void horizontal_colour_sse2(const View& src, Image& dst, const Taps& t) {
  static_assert(C == 3 || C == 4);
  const std::vector<int32_t> pairs = weight_pairs(t.weights);
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(int32_t{1} << t.bits >> 1);
  const uint32_t rows = C == 4 ? src.height : src.height - 1;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    for (uint32_t x = 0; x < dst.width; ++x) {
      const uint8_t* p = in + size_t{t.first[x]} * C;
      const int32_t* w = &pairs[size_t{x} * (t.taps / 2)];
      __m128i acc = round;
      for (uint32_t k = 0; k < t.taps / 2; ++k, p += 2 * C) {
        int32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + C, 4);
        const __m128i pixels = _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), _mm_set1_epi32(w[k])));
      }
      acc = _mm_srai_epi32(acc, t.bits);
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(acc, zero), zero));
      std::memcpy(out + size_t{x} * C, &bytes, C);
    }
  }
  if (rows < src.height) horizontal_last_row<C>(src, dst, t);
}

// The input rows of one output row in pairs, with their pairs of weights: the operands of the
// vertical multiply-adds. An odd last tap is paired with its own row at weight zero.
struct RowPairs {
  std::vector<int32_t> weights;
  std::vector<std::array<const uint8_t*, 2>> rows;
  void make(const View& src, const Taps& t, uint32_t y) {
    const int16_t* w = &t.weights[size_t{y} * t.taps];
    const uint32_t first = t.first[y];
    const uint32_t count = t.count[y];
    weights.clear();
    rows.clear();
    for (uint32_t k = 0; k < count; k += 2) {
      const bool pair = k + 1 < count;
      weights.push_back(weight_pair(w[k], pair ? w[k + 1] : int16_t{0}));
      rows.push_back({src.row(first + k), src.row(first + k + (pair ? 1 : 0))});
    }
  }
};

// Samples [from, n) of output row y, one at a time.
void vertical_tail(const View& src, const Taps& t, uint32_t y, uint8_t* out, size_t from, size_t n) {
  const int16_t* w = &t.weights[size_t{y} * t.taps];
  for (size_t x = from; x < n; ++x) {
    int32_t acc = 0;
    for (uint32_t k = 0; k < t.count[y]; ++k) acc += w[k] * src.row(t.first[y] + k)[x];
    out[x] = to_byte(acc, t.bits);
  }
}

#endif

#if defined(QC_RESIZE_AVX2)

// The AVX2 forms do the same integer sums as the SSE2 ones, so they give the same bytes: every
// instruction below works within each 128-bit half, and each half does what one SSE2 register
// does.

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Colour rows, four taps per multiply-add. Four neighbouring pixels are read at once and one byte
// shuffle sets them out as the SSE2 form has them: the low half takes the first two pixels
// interleaved, each 32-bit lane one channel, and meets their pair of weights; the high half the
// next two. A load of RGB pixels reads four bytes past the fourth pixel, which lie in the next row
// (the last row is left to the scalar loop).
template <size_t C>
__attribute__((target("avx2"))) void horizontal_colour_avx2(const View& src, Image& dst, const Taps& t) {
  static_assert(C == 3 || C == 4);
  constexpr char kNone = -128;  // a shuffle index that gives zero
  constexpr auto at = [](int pixel, int channel) {
    return channel < static_cast<int>(C) ? static_cast<char>(pixel * static_cast<int>(C) + channel) : kNone;
  };
  const __m128i order = _mm_setr_epi8(at(0, 0), at(1, 0), at(0, 1), at(1, 1), at(0, 2), at(1, 2), at(0, 3),
                                      at(1, 3), at(2, 0), at(3, 0), at(2, 1), at(3, 1), at(2, 2), at(3, 2),
                                      at(2, 3), at(3, 3));
  // The weights of each group of four taps, laid out as the multiply-add takes them.
  const uint32_t groups = t.taps / 4;
  std::vector<int32_t> weights(size_t{dst.width} * groups * 8);
  for (size_t g = 0; g < size_t{dst.width} * groups; ++g) {
    const int16_t* w = &t.weights[g * 4];
    for (size_t lane = 0; lane < 8; ++lane) weights[g * 8 + lane] = weight_pair(w[lane < 4 ? 0 : 2], w[lane < 4 ? 1 : 3]);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(int32_t{1} << t.bits >> 1);
  const uint32_t rows = C == 4 ? src.height : src.height - 1;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    for (uint32_t x = 0; x < dst.width; ++x) {
      const uint8_t* p = in + size_t{t.first[x]} * C;
      const int32_t* w = &weights[size_t{x} * groups * 8];
      __m256i acc = _mm256_setzero_si256();
      for (uint32_t g = 0; g < groups; ++g, p += 4 * C, w += 8) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m256i samples = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(four, order));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(samples, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
      }
      __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)), round);
      sum = _mm_srai_epi32(sum, t.bits);
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, zero), zero));
      std::memcpy(out + size_t{x} * C, &bytes, C);
    }
  }
  if (rows < src.height) horizontal_last_row<C>(src, dst, t);
}

// Each output row from pairs of input rows: the bytes of two rows interleaved meet a pair of
// weights in one multiply-add, thirty-two samples at a time.
__attribute__((target("avx2"))) void vertical_avx2(const View& src, Image& dst, const Taps& t) {
  const size_t n = dst.stride();
  const size_t blocks = n / 32 * 32;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi32(int32_t{1} << t.bits >> 1);
  RowPairs pairs;
  for (uint32_t y = 0; y < dst.height; ++y) {
    pairs.make(src, t, y);
    const std::vector<int32_t>& pair_weights = pairs.weights;
    const std::vector<std::array<const uint8_t*, 2>>& pair_rows = pairs.rows;
    uint8_t* out = dst.row(y);
    for (size_t x = 0; x < blocks; x += 32) {
      __m256i acc0 = round, acc1 = round, acc2 = round, acc3 = round;
      for (size_t k = 0; k < pair_rows.size(); ++k) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair_rows[k][0] + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair_rows[k][1] + x));
        const __m256i wpair = _mm256_set1_epi32(pair_weights[k]);
        const __m256i lo = _mm256_unpacklo_epi8(a, b);
        const __m256i hi = _mm256_unpackhi_epi8(a, b);
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wpair));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wpair));
        acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wpair));
        acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wpair));
      }
      acc0 = _mm256_srai_epi32(acc0, t.bits);
      acc1 = _mm256_srai_epi32(acc1, t.bits);
      acc2 = _mm256_srai_epi32(acc2, t.bits);
      acc3 = _mm256_srai_epi32(acc3, t.bits);
      const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(acc0, acc1), _mm256_packs_epi32(acc2, acc3));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
    vertical_tail(src, t, y, out, blocks, n);
  }
}

#endif

void vertical_scalar(const View& src, Image& dst, const Taps& t) {
  const size_t n = dst.stride();
  std::vector<int32_t> acc(n);
  for (uint32_t y = 0; y < dst.height; ++y) {
    const int16_t* w = &t.weights[size_t{y} * t.taps];
    std::fill(acc.begin(), acc.end(), 0);
    for (uint32_t k = 0; k < t.count[y]; ++k) {
      const uint8_t* in = src.row(t.first[y] + k);
      const int32_t wk = w[k];
      for (size_t i = 0; i < n; ++i) acc[i] += wk * in[i];
    }
    uint8_t* out = dst.row(y);
    for (size_t i = 0; i < n; ++i) out[i] = to_byte(acc[i], t.bits);
  }
}

void horizontal(const View& src, Image& dst, Kernel kernel) {
  const bool grey = src.layout == PixelLayout::Grey;
#if defined(QC_RESIZE_AVX2)
  const uint32_t colour_taps = has_avx2() ? 4 : 2;
#else
  const uint32_t colour_taps = 2;
#endif
  const Taps t = compute_taps(src.width, dst.width, kernel, grey ? kSimdTaps : colour_taps);
#if defined(QC_RESIZE_AVX2)
  if (!grey && t.taps % 4 == 0 && has_avx2()) {
    if (src.layout == PixelLayout::Rgb) return horizontal_colour_avx2<3>(src, dst, t);
    if (src.layout == PixelLayout::Rgba) return horizontal_colour_avx2<4>(src, dst, t);
  }
#endif
#if defined(__SSE2__)
  if (grey && t.taps % kSimdTaps == 0) return horizontal_grey_sse2(src, dst, t);
  if (t.taps % 2 == 0 && src.layout == PixelLayout::Rgb) return horizontal_colour_sse2<3>(src, dst, t);
  if (t.taps % 2 == 0 && src.layout == PixelLayout::Rgba) return horizontal_colour_sse2<4>(src, dst, t);
#endif
  switch (src.layout) {
    case PixelLayout::Grey: return horizontal_scalar<1>(src, dst, t, 0);
    case PixelLayout::GreyAlpha: return horizontal_scalar<2>(src, dst, t, 0);
    case PixelLayout::Rgb: return horizontal_scalar<3>(src, dst, t, 0);
    case PixelLayout::Rgba: return horizontal_scalar<4>(src, dst, t, 0);
  }
}

void vertical(const View& src, Image& dst, Kernel kernel) {
  const Taps t = compute_taps(src.height, dst.height, kernel, 1);
#if defined(QC_RESIZE_AVX2)
  if (has_avx2()) return vertical_avx2(src, dst, t);
#endif
  return vertical_scalar(src, dst, t);
}

// Rough cost of one pass: output samples times taps, a horizontal tap costing about three vertical
// ones (measured: the vertical pass multiplies sixteen samples at once, the horizontal one a pixel).
constexpr double kHorizontalTapCost = 3.0;

double taps_estimate(uint32_t in_size, uint32_t out_size, Kernel kernel) {
  return 2.0 * std::ceil(kernel.support * std::max(double(in_size) / out_size, 1.0)) + 1.0;
}

}  // namespace

Image resize(const Image& image, uint32_t width, uint32_t height, ResizeFilter filter) {
  return resize(image, {0, 0, image.width, image.height}, width, height, filter);
}

Image resize(const Image& image, PixelRect area, uint32_t width, uint32_t height, ResizeFilter filter) {
  const uint32_t x = std::min(area.x, image.width), y = std::min(area.y, image.height);
  area = {x, y, std::min(area.w, image.width - x), std::min(area.h, image.height - y)};
  const View in = view_of(image, area);
  const Kernel kernel = kernel_of(filter);
  // A dimension that keeps its size needs no pass: the kernels are 1 at 0 and 0 at other integers.
  const bool across = width != in.width;
  const bool down = height != in.height;
  if (!across && !down) return crop(image, area);
  if (in.width == 0 || in.height == 0 || width == 0 || height == 0) return make_image(width, height, image.layout);
  if (!across || !down) {
    Image out = unfilled_image(width, height, image.layout);
    across ? horizontal(in, out, kernel) : vertical(in, out, kernel);
    return out;
  }
  // Both passes: the order that touches fewer samples, which is vertical first when the height
  // shrinks more than the width.
  const double h_taps = kHorizontalTapCost * taps_estimate(in.width, width, kernel);
  const double v_taps = taps_estimate(in.height, height, kernel);
  const double across_first = h_taps * width * in.height + v_taps * width * height;
  const double down_first = v_taps * in.width * height + h_taps * width * height;
  Image out = unfilled_image(width, height, image.layout);
  if (across_first <= down_first) {
    Image mid = unfilled_image(width, in.height, image.layout);
    horizontal(in, mid, kernel);
    vertical(view_of(mid), out, kernel);
  } else {
    Image mid = unfilled_image(in.width, height, image.layout);
    vertical(in, mid, kernel);
    horizontal(view_of(mid), out, kernel);
  }
  return out;
}

}  // namespace qc
