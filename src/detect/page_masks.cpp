#include "detect/page_masks.h"

#include <algorithm>
#include <array>

namespace qc {
namespace {

// Border band width as a share of the shorter side, and its bounds.
constexpr float kPaperBandShare = 0.01f;
constexpr uint32_t kMinPaperBand = 2;
// Largest grey difference from the paper that still looks like paper.
constexpr int kPaperLikeDifference = 20;

inline int grey_difference(uint8_t a, uint8_t b) { return a > b ? a - b : b - a; }

template <class Test>
ByteMask map_pixels(const Image& grey, Test test) {
  ByteMask out(grey.width, grey.height);
  const size_t n = out.data.size();
  const uint8_t* in = grey.pixels.data();
  uint8_t* o = out.data.data();
  for (size_t i = 0; i < n; ++i) o[i] = test(in[i]) ? 1 : 0;
  return out;
}

// Output is set when the window count reaches `need(window length)`.
inline uint8_t window_result(uint32_t count, uint32_t length, bool erode) {
  return erode ? (count == length ? 1 : 0) : (count > 0 ? 1 : 0);
}

void morph_rows(const ByteMask& in, ByteMask& out, size_t r, bool erode) {
  const size_t n = in.width;
  std::vector<uint32_t> prefix(n + 1);
  for (size_t row = 0; row < in.height; ++row) {
    const uint8_t* line = in.data.data() + row * n;
    uint8_t* dst = out.data.data() + row * n;
    prefix[0] = 0;
    for (size_t p = 0; p < n; ++p) prefix[p + 1] = prefix[p] + line[p];
    for (size_t p = 0; p < n; ++p) {
      const size_t lo = p > r ? p - r : 0;
      const size_t hi = std::min(n, p + r + 1);
      dst[p] = window_result(prefix[hi] - prefix[lo], static_cast<uint32_t>(hi - lo), erode);
    }
  }
}

// Slides a window of rows down the mask, keeping one running count per column.
void morph_columns(const ByteMask& in, ByteMask& out, size_t r, bool erode) {
  const size_t w = in.width;
  const size_t h = in.height;
  std::vector<uint32_t> count(w, 0);
  const size_t first_hi = std::min(h, r);  // rows [0, first_hi) pre-loaded
  for (size_t row = 0; row < first_hi; ++row) {
    const uint8_t* line = in.data.data() + row * w;
    for (size_t c = 0; c < w; ++c) count[c] += line[c];
  }
  for (size_t p = 0; p < h; ++p) {
    if (p + r < h) {
      const uint8_t* enter = in.data.data() + (p + r) * w;
      for (size_t c = 0; c < w; ++c) count[c] += enter[c];
    }
    if (p > r) {
      const uint8_t* leave = in.data.data() + (p - r - 1) * w;
      for (size_t c = 0; c < w; ++c) count[c] -= leave[c];
    }
    const size_t lo = p > r ? p - r : 0;
    const size_t hi = std::min(h, p + r + 1);
    const auto length = static_cast<uint32_t>(hi - lo);
    uint8_t* dst = out.data.data() + p * w;
    for (size_t c = 0; c < w; ++c) dst[c] = window_result(count[c], length, erode);
  }
}

}  // namespace

uint32_t paper_band_width(uint32_t w, uint32_t h) {
  const uint32_t m = std::min(w, h);
  const auto band = static_cast<uint32_t>(kPaperBandShare * static_cast<float>(m));
  return std::min(std::max(band, kMinPaperBand), m / 2);
}

uint8_t paper_level(const Image& grey) {
  const uint32_t w = grey.width;
  const uint32_t h = grey.height;
  const uint32_t band = paper_band_width(w, h);
  std::array<uint64_t, 256> histogram{};
  uint64_t total = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = grey.row(y);
    if (y < band || y >= h - band) {
      for (uint32_t x = 0; x < w; ++x) ++histogram[row[x]];
      total += w;
    } else {
      for (uint32_t x = 0; x < band; ++x) ++histogram[row[x]];
      for (uint32_t x = w - band; x < w; ++x) ++histogram[row[x]];
      total += 2u * band;
    }
  }
  uint64_t below = 0;
  for (int v = 0; v < 256; ++v) {
    below += histogram[v];
    if (2 * below >= total) return static_cast<uint8_t>(v);
  }
  return 255;
}

ByteMask mask_differs_from_background(const Image& grey, uint8_t paper, uint8_t threshold) {
  return map_pixels(grey, [=](uint8_t g) { return grey_difference(g, paper) > threshold; });
}

ByteMask mask_near_value(const Image& grey, uint8_t paper) {
  return map_pixels(grey,
                    [=](uint8_t g) { return grey_difference(g, paper) <= kPaperLikeDifference; });
}

ByteMask morph_1d(const ByteMask& mask, size_t radius, bool erode, MorphDirection direction) {
  ByteMask out(mask.width, mask.height);
  if (direction == MorphDirection::AlongRows)
    morph_rows(mask, out, radius, erode);
  else
    morph_columns(mask, out, radius, erode);
  return out;
}

ByteMask morph_square(const ByteMask& mask, size_t radius, bool erode) {
  return morph_1d(morph_1d(mask, radius, erode, MorphDirection::AlongRows), radius, erode,
                  MorphDirection::AlongColumns);
}

Components label_components(const ByteMask& mask) {
  const size_t w = mask.width;
  const size_t h = mask.height;
  Components out;
  out.labels.assign(w * h, 0);
  std::vector<size_t> stack;
  for (size_t start = 0; start < w * h; ++start) {
    if (mask.data[start] == 0 || out.labels[start] != 0) continue;
    const auto label = static_cast<uint32_t>(out.boxes.size() + 1);
    size_t x0 = start % w, x1 = x0, y0 = start / w, y1 = y0;
    uint64_t count = 0;
    out.labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      ++count;
      const size_t x = i % w;
      const size_t y = i / w;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
      auto visit = [&](size_t j) {
        if (mask.data[j] != 0 && out.labels[j] == 0) {
          out.labels[j] = label;
          stack.push_back(j);
        }
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < w) visit(i + 1);
      if (y > 0) visit(i - w);
      if (y + 1 < h) visit(i + w);
    }
    out.boxes.push_back({static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                         static_cast<uint32_t>(x1 - x0 + 1), static_cast<uint32_t>(y1 - y0 + 1)});
    out.counts.push_back(count);
  }
  return out;
}

}  // namespace qc
