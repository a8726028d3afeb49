// The cut of a candidate region into pieces along weakly covered rows and columns, which is how
// panels joined by a speech balloon across a gutter come apart again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/panel.h"
#include "image/pixel_rect.h"

namespace qc {

// Part of a profile, [start, end).
struct Segment {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// Runs of positions whose value is above `threshold`, bridging single-position gaps. When any of two
// or more runs is shorter than `min_length`, the single span from the first to the last is returned.
std::vector<Segment> profile_segments(const std::vector<uint64_t>& profile, size_t threshold,
                                      size_t min_length);

// For each row in [row_begin, row_end), the sum of its cells in columns [col, col + width).
std::vector<uint64_t> row_sums_in_rect(const ByteMask& mask, size_t col, size_t width,
                                       size_t row_begin, size_t row_end);
// For each column of `rect`, the number of non-zero cells within the rectangle's rows.
std::vector<uint64_t> column_profile(const ByteMask& mask, const PixelRect& rect);

// Page-level parameters of the cut, fixed from the work-image size.
struct CutParams {
  float split_coverage = 0;    // DetectSettings's
  size_t min_column_band = 0;  // 8% of the work width
  size_t min_row_band = 0;     // 6% of the work height
};
CutParams cut_params(uint32_t work_w, uint32_t work_h, float split_coverage);

// Appends the pieces of `rect` to `out`, depth first: upper bands before lower, left before right.
void xy_cut_split(const ByteMask& mask, const PixelRect& rect, float split_coverage,
                  size_t min_column_band, size_t min_row_band, uint32_t depth,
                  std::vector<PixelRect>& out);

}  // namespace qc
