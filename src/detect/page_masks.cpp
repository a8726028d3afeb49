#include "detect/page_masks.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Up to this radius the window is combined from shifted copies, a word of cells at a time; larger
// radii use running counts, whose cost does not grow with the radius.
constexpr size_t kMaxShiftRadius = 4;

inline uint8_t window_result(uint32_t count, uint32_t length, bool erode) {
  return erode ? (count == length ? 1 : 0) : (count > 0 ? 1 : 0);
}

// dst[i] = op(a[i], b[i]) for n bytes, eight at a time: AND and OR work the same on words. `dst`
// may be `a`.
template <class Op>
void combine_into(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t n, Op op) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x = op(x, y);
    std::memcpy(dst + i, &x, 8);
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(op(a[i], b[i]));
}

void count_rows(const ByteMask& in, ByteMask& out, size_t r, bool erode) {
  const size_t n = in.width;
  std::vector<uint32_t> prefix(n + 1);
  for (size_t row = 0; row < in.height; ++row) {
    const uint8_t* line = in.data.data() + row * n;
    uint8_t* dst = out.data.data() + row * n;
    prefix[0] = 0;
    for (size_t p = 0; p < n; ++p) prefix[p + 1] = prefix[p] + (line[p] != 0 ? 1 : 0);
    for (size_t p = 0; p < n; ++p) {
      const size_t lo = p > r ? p - r : 0;
      const size_t hi = std::min(n, p + r + 1);
      dst[p] = window_result(prefix[hi] - prefix[lo], static_cast<uint32_t>(hi - lo), erode);
    }
  }
}

// Slides a window of rows down the mask, keeping one running count per column.
void count_columns(const ByteMask& in, ByteMask& out, size_t r, bool erode) {
  const size_t w = in.width;
  const size_t h = in.height;
  std::vector<uint32_t> count(w, 0);
  auto add_row = [&](size_t row, int sign) {
    const uint8_t* line = in.data.data() + row * w;
    for (size_t c = 0; c < w; ++c) count[c] += static_cast<uint32_t>(sign * (line[c] != 0));
  };
  for (size_t row = 0; row < std::min(h, r); ++row) add_row(row, 1);
  for (size_t p = 0; p < h; ++p) {
    if (p + r < h) add_row(p + r, 1);
    if (p > r) add_row(p - r - 1, -1);
    const size_t lo = p > r ? p - r : 0;
    const size_t hi = std::min(h, p + r + 1);
    const auto length = static_cast<uint32_t>(hi - lo);
    uint8_t* dst = out.data.data() + p * w;
    for (size_t c = 0; c < w; ++c) dst[c] = window_result(count[c], length, erode);
  }
}

// Windows of 2r + 1 cells combined by doubling: spans of 2, 4, ... cells are built first, and the
// window is the union of two overlapping spans of the largest power of two that fits. Cells near
// the ends, where the window is clipped, are combined directly.
size_t largest_span(size_t r) {
  size_t span = 1;
  while (span * 2 <= 2 * r + 1) span *= 2;
  return span;
}

// dst[p] = op over src[lo(p) .. hi(p)] for the clipped positions p in [first, last).
template <class Op>
void clipped_line(const uint8_t* src, uint8_t* dst, size_t n, size_t r, size_t first,
                  size_t last, Op op) {
  for (size_t p = first; p < last; ++p) {
    uint8_t v = src[p > r ? p - r : 0];
    for (size_t q = (p > r ? p - r : 0) + 1; q < std::min(n, p + r + 1); ++q) v = op(v, src[q]);
    dst[p] = v;
  }
}

template <class Op>
void doubling_rows(const ByteMask& in, ByteMask& out, size_t r, Op op) {
  const size_t n = in.width;
  const size_t window = 2 * r + 1;
  const size_t top = largest_span(r);
  std::vector<uint8_t> span(n), next(n);
  for (size_t row = 0; row < in.height; ++row) {
    const uint8_t* src = in.data.data() + row * n;
    uint8_t* dst = out.data.data() + row * n;
    if (n < window) {
      clipped_line(src, dst, n, r, 0, n, op);
      continue;
    }
    const uint8_t* from = src;
    for (size_t s = 1; s < top; s *= 2) {
      combine_into(next.data(), from, from + s, n - s, op);
      std::swap(span, next);
      from = span.data();
    }
    // Interior p in [r, n - r): spans starting at p - r and p + r + 1 - top.
    combine_into(dst + r, from, from + (window - top), n - 2 * r, op);
    clipped_line(src, dst, n, r, 0, r, op);
    clipped_line(src, dst, n, r, n - r, n, op);
  }
}

template <class Op>
void doubling_columns(const ByteMask& in, ByteMask& out, size_t r, Op op) {
  const size_t w = in.width;
  const size_t h = in.height;
  const size_t window = 2 * r + 1;
  const size_t top = largest_span(r);
  auto direct_row = [&](size_t p) {
    uint8_t* dst = out.data.data() + p * w;
    const size_t lo = p > r ? p - r : 0;
    const size_t hi = std::min(h, p + r + 1);
    std::copy_n(in.data.data() + lo * w, w, dst);
    for (size_t q = lo + 1; q < hi; ++q) combine_into(dst, dst, in.data.data() + q * w, w, op);
  };
  if (h < window) {
    for (size_t p = 0; p < h; ++p) direct_row(p);
    return;
  }
  // span row q covers rows q .. q + s - 1 while s doubles up to `top`.
  std::vector<uint8_t> span(in.data.size()), next(in.data.size());
  const uint8_t* from = in.data.data();
  for (size_t s = 1; s < top; s *= 2) {
    combine_into(next.data(), from, from + s * w, (h - s) * w, op);
    std::swap(span, next);
    from = span.data();
  }
  // Interior rows, all at once: out row p = span row p - r with span row p - r + window - top.
  combine_into(out.data.data() + r * w, from, from + (window - top) * w, (h - 2 * r) * w, op);
  for (size_t p = 0; p < r; ++p) direct_row(p);
  for (size_t p = h - r; p < h; ++p) direct_row(p);
}

// Cells of 0 and 1 only: the shifted copies combine with plain AND / OR.
ByteMask as_binary(const ByteMask& mask) {
  ByteMask out(mask.width, mask.height);
  for (size_t i = 0; i < mask.data.size(); ++i) out.data[i] = mask.data[i] != 0 ? 1 : 0;
  return out;
}

bool is_binary(const ByteMask& mask) {
  constexpr uint64_t kHighBits = 0xfefefefefefefefeull;
  const uint8_t* p = mask.data.data();
  const size_t n = mask.data.size();
  uint64_t any_high = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    any_high |= word & kHighBits;
  }
  for (; i < n; ++i) any_high |= p[i] & 0xfe;
  return any_high == 0;
}

void append_runs(const uint8_t* cells, size_t w, uint32_t row, std::vector<LabelledRun>& runs) {
  size_t x = 0;
  while (x < w) {
    while (x < w && cells[x] == 0) ++x;
    if (x == w) break;
    const size_t start = x;
    while (x < w && cells[x] != 0) ++x;
    runs.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(x), row, 0});
  }
}

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
  a = find_root(parent, a);
  b = find_root(parent, b);
  if (a != b) parent[std::max(a, b)] = std::min(a, b);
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
  const bool rows = direction == MorphDirection::AlongRows;
  if (radius > kMaxShiftRadius) {
    rows ? count_rows(mask, out, radius, erode) : count_columns(mask, out, radius, erode);
    return out;
  }
  const ByteMask converted = is_binary(mask) ? ByteMask{} : as_binary(mask);
  const ByteMask& in = converted.data.empty() ? mask : converted;
  auto both = [](auto a, auto b) { return a & b; };
  auto either = [](auto a, auto b) { return a | b; };
  if (rows)
    erode ? doubling_rows(in, out, radius, both) : doubling_rows(in, out, radius, either);
  else
    erode ? doubling_columns(in, out, radius, both) : doubling_columns(in, out, radius, either);
  return out;
}

ByteMask morph_square(const ByteMask& mask, size_t radius, bool erode) {
  return morph_1d(morph_1d(mask, radius, erode, MorphDirection::AlongRows), radius, erode,
                  MorphDirection::AlongColumns);
}

ComponentRuns label_component_runs(const ByteMask& mask) {
  const size_t w = mask.width;
  // Runs of set cells, row by row; runs that touch a run of the row above are joined.
  ComponentRuns out;
  std::vector<LabelledRun>& runs = out.runs;
  std::vector<uint32_t> parent;
  size_t above_begin = 0;
  size_t above_end = 0;
  for (size_t row = 0; row < mask.height; ++row) {
    const size_t row_begin = runs.size();
    append_runs(mask.data.data() + row * w, w, static_cast<uint32_t>(row), runs);
    size_t a = above_begin;
    for (size_t i = row_begin; i < runs.size(); ++i) {
      parent.push_back(static_cast<uint32_t>(i));
      while (a < above_end && runs[a].end <= runs[i].start) ++a;
      for (size_t b = a; b < above_end && runs[b].start < runs[i].end; ++b)
        unite(parent, static_cast<uint32_t>(i), static_cast<uint32_t>(b));
    }
    above_begin = row_begin;
    above_end = runs.size();
  }
  // Labels in order of each component's first run, which holds its first cell in row order.
  std::vector<uint32_t> label_of_root(runs.size(), 0);
  for (size_t i = 0; i < runs.size(); ++i) {
    const uint32_t root = find_root(parent, static_cast<uint32_t>(i));
    LabelledRun& r = runs[i];
    if (label_of_root[root] == 0) {
      out.boxes.push_back({r.start, r.row, r.end - r.start, 1});
      out.counts.push_back(0);
      label_of_root[root] = static_cast<uint32_t>(out.boxes.size());
    }
    r.label = label_of_root[root];
    PixelRect& box = out.boxes[r.label - 1];
    const uint32_t x0 = std::min(box.x, r.start);
    const uint32_t x1 = std::max(box.x + box.w, r.end);
    box.x = x0;
    box.w = x1 - x0;
    box.h = r.row - box.y + 1;
    out.counts[r.label - 1] += r.end - r.start;
  }
  return out;
}

Components label_components(const ByteMask& mask) {
  ComponentRuns runs = label_component_runs(mask);
  Components out;
  out.labels.assign(mask.width * mask.height, 0);
  for (const LabelledRun& r : runs.runs)
    std::fill_n(out.labels.data() + size_t{r.row} * mask.width + r.start, r.end - r.start,
                r.label);
  out.boxes = std::move(runs.boxes);
  out.counts = std::move(runs.counts);
  return out;
}

}  // namespace qc
