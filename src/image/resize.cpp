// Separable resampling: one horizontal pass into an 8-bit intermediate image, then one vertical pass.
//
// Each pass precomputes, for every output column (or row), the span of input samples it reads and
// their normalised weights. The kernel is stretched by the shrink factor when shrinking, so every
// input pixel contributes (an average, not a skip). The window is clipped at the image edge and the
// weights renormalised over what is left, which keeps a constant image constant up to the border.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "image/image.h"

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

// Fixed-point precision of the horizontal weights: 255 times the largest absolute weight sum of the
// kernels (below 1.5) times 2^22 stays inside a 32-bit accumulator.
constexpr int kWeightBits = 22;
constexpr int32_t kWeightOne = int32_t{1} << kWeightBits;

// For each output index: the first input index it reads and its weights (max_taps slots each,
// unused ones zero), as floats and as fixed-point integers summing exactly to kWeightOne.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<float> weights;
  std::vector<int32_t> fixed;
  uint32_t max_taps = 0;
};

Taps compute_taps(uint32_t in_size, uint32_t out_size, Kernel kernel) {
  const double scale = double(in_size) / double(out_size);
  const double stretch = std::max(scale, 1.0);
  const double support = kernel.support * stretch;
  Taps taps;
  taps.max_taps = static_cast<uint32_t>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(size_t{out_size} * taps.max_taps, 0.0f);
  taps.fixed.assign(size_t{out_size} * taps.max_taps, 0);
  std::vector<double> w(taps.max_taps);
  for (uint32_t i = 0; i < out_size; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::max(centre - support + 0.5, 0.0));
    const auto hi = std::min(static_cast<int64_t>(centre + support + 0.5), int64_t{in_size});
    int64_t n = std::clamp<int64_t>(hi - lo, 1, taps.max_taps);
    const int64_t first = std::min<int64_t>(lo, int64_t{in_size} - n);
    double sum = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      w[k] = kernel.weight((double(first + k) - centre + 0.5) / stretch);
      sum += w[k];
    }
    if (sum == 0.0) {  // no kernel mass inside the image: fall back to the nearest sample
      n = 1;
      w[0] = sum = 1.0;
    }
    taps.first[i] = static_cast<uint32_t>(first);
    taps.count[i] = static_cast<uint32_t>(n);
    float* wf = &taps.weights[size_t{i} * taps.max_taps];
    int32_t* wi = &taps.fixed[size_t{i} * taps.max_taps];
    int32_t fixed_sum = 0;
    int64_t largest = 0;
    for (int64_t k = 0; k < n; ++k) {
      const double v = w[k] / sum;
      wf[k] = static_cast<float>(v);
      wi[k] = static_cast<int32_t>(std::lround(v * kWeightOne));
      fixed_sum += wi[k];
      if (std::abs(wi[k]) > std::abs(wi[largest])) largest = k;
    }
    // Rounding each weight leaves the sum a little off; put the difference on the largest weight so
    // that flat areas come out exactly flat.
    wi[largest] += kWeightOne - fixed_sum;
  }
  return taps;
}

inline uint8_t clamp_fixed(int32_t acc) {
  const int32_t v = (acc + (kWeightOne >> 1)) >> kWeightBits;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline uint8_t clamp_float(float v) {
  return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

template <size_t C>
void horizontal_pass(const Image& src, Image& dst, const Taps& taps) {
  const uint32_t out_w = dst.width;
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* in = src.row(y);
    uint8_t* out = dst.row(y);
    const int32_t* w = taps.fixed.data();
    for (uint32_t x = 0; x < out_w; ++x, w += taps.max_taps) {
      const uint8_t* p = in + size_t{taps.first[x]} * C;
      const uint32_t n = taps.count[x];
      int32_t acc[C] = {};
      for (uint32_t k = 0; k < n; ++k, p += C) {
        for (size_t c = 0; c < C; ++c) acc[c] += w[k] * p[c];
      }
      for (size_t c = 0; c < C; ++c) out[size_t{x} * C + c] = clamp_fixed(acc[c]);
    }
  }
}

void horizontal(const Image& src, Image& dst, const Taps& taps) {
  switch (src.layout) {
    case PixelLayout::Grey: return horizontal_pass<1>(src, dst, taps);
    case PixelLayout::GreyAlpha: return horizontal_pass<2>(src, dst, taps);
    case PixelLayout::Rgb: return horizontal_pass<3>(src, dst, taps);
    case PixelLayout::Rgba: return horizontal_pass<4>(src, dst, taps);
  }
}

// Row by row: each output row is a weighted sum of whole input rows, so the inner loop runs along
// contiguous memory and vectorises.
void vertical(const Image& src, Image& dst, const Taps& taps) {
  const size_t n = dst.stride();
  std::vector<float> acc(n);
  for (uint32_t y = 0; y < dst.height; ++y) {
    const float* w = &taps.weights[size_t{y} * taps.max_taps];
    const uint32_t first = taps.first[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    float* a = acc.data();
    for (uint32_t k = 0; k < taps.count[y]; ++k) {
      const uint8_t* in = src.row(first + k);
      const float wk = w[k];
      for (size_t i = 0; i < n; ++i) a[i] += wk * static_cast<float>(in[i]);
    }
    uint8_t* out = dst.row(y);
    for (size_t i = 0; i < n; ++i) out[i] = clamp_float(a[i]);
  }
}

}  // namespace

Image resize(const Image& image, uint32_t width, uint32_t height, ResizeFilter filter) {
  const Kernel kernel = kernel_of(filter);
  // A dimension that keeps its size needs no pass: the kernels are 1 at 0 and 0 at other integers.
  Image across;
  const Image* mid = &image;
  if (width != image.width) {
    across = make_image(width, image.height, image.layout);
    horizontal(image, across, compute_taps(image.width, width, kernel));
    mid = &across;
  }
  if (height == image.height) return mid == &image ? image : across;
  Image out = make_image(width, height, image.layout);
  vertical(*mid, out, compute_taps(image.height, height, kernel));
  return out;
}

}  // namespace qc
