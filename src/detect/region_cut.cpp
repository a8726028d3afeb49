/*
 * Recursively cuts a rectangle of a mask into rectangles of dense content. Each call trims nearly
 * empty rows, then columns, and recurses into the well-covered row bands when there are two or
 * more; only without a row cut does it try columns the same way. Cells lying between two bands
 * belong to no piece. A rectangle that cannot be cut further, or that reaches the depth limit, is
 * appended trimmed to the one output vector. The minimum band lengths are passed down unchanged,
 * so small pieces are still judged by page size.
 */
#include "detect/region_cut.h"

#include <algorithm>
#include <cstdint>

#include "base/float_cast.h"

namespace qc {
namespace {

constexpr uint32_t kMaxCutDepth = 12;
// Rows/columns with at most 1/50 of the rectangle's extent set are trimmed as empty margin.
constexpr size_t kTrimDivisor = 50;
constexpr float kMinRowBandShare = 0.06f;
constexpr float kMinColumnBandShare = 0.08f;
// Content positions this close (at most one gap position between them) stay one segment.
constexpr size_t kBridgeDistance = 2;

// First and last position whose value is above `t`, or nothing.
bool content_bounds(const std::vector<uint64_t>& p, uint64_t t, size_t& first, size_t& last) {
  size_t i = 0;
  while (i < p.size() && p[i] <= t) ++i;
  if (i == p.size()) return false;
  // The forward scan found a value above `t`, so the backward scan stops at `i` at the latest and
  // `j` cannot wrap below zero.
  size_t j = p.size() - 1;
  while (p[j] <= t) --j;
  first = i;
  last = j;
  return true;
}

}  // namespace

std::vector<Segment> profile_segments(const std::vector<uint64_t>& profile, size_t threshold,
                                      size_t min_length) {
  std::vector<Segment> segments;
  bool open = false;
  size_t start = 0;
  size_t previous = 0;
  for (size_t i = 0; i < profile.size(); ++i) {
    if (profile[i] <= threshold) continue;
    // Positions 2 and 4 are 2 apart and stay together; 2 and 5 are 3 apart, so the run closes with
    // end 3.
    if (open && i - previous > kBridgeDistance) {
      segments.push_back({start, previous + 1});
      open = false;
    }
    if (!open) {
      start = i;
      open = true;
    }
    previous = i;
  }
  if (open) segments.push_back({start, previous + 1});
  // A lone segment is kept however short it is. Among several, one short run merges them all,
  // which xy_cut_split takes as no cut.
  if (segments.size() >= 2) {
    const bool short_one = std::any_of(segments.begin(), segments.end(), [&](const Segment& s) {
      return s.end - s.start < min_length;
    });
    if (short_one) return {{segments.front().start, segments.back().end}};
  }
  return segments;
}

std::vector<uint64_t> row_sums_in_rect(const ByteMask& mask, size_t col, size_t width,
                                       size_t row_begin, size_t row_end) {
  std::vector<uint64_t> sums;
  sums.reserve(row_end - row_begin);
  for (size_t row = row_begin; row < row_end; ++row) {
    const uint8_t* cells = mask.data.data() + row * mask.width + col;
    uint64_t sum = 0;
    // Adds cell values, so the sum is a count of set cells only while cells are 0 or 1; the
    // thresholds in xy_cut_split are shares of a cell count.
    for (size_t c = 0; c < width; ++c) sum += cells[c];
    sums.push_back(sum);
  }
  return sums;
}

std::vector<uint64_t> column_profile(const ByteMask& mask, const PixelRect& rect) {
  std::vector<uint64_t> counts(rect.w, 0);
  for (size_t row = rect.y; row < size_t{rect.y} + rect.h; ++row) {
    const uint8_t* cells = mask.data.data() + row * mask.width + rect.x;
    for (size_t c = 0; c < rect.w; ++c) counts[c] += cells[c] != 0 ? 1 : 0;
  }
  return counts;
}

CutParams cut_params(uint32_t work_w, uint32_t work_h, float split_coverage) {
  return {split_coverage, saturating_cast<size_t>(kMinColumnBandShare * static_cast<float>(work_w)),
          saturating_cast<size_t>(kMinRowBandShare * static_cast<float>(work_h))};
}

void xy_cut_split(const ByteMask& mask, const PixelRect& rect, float split_coverage,
                  size_t min_column_band, size_t min_row_band, uint32_t depth,
                  std::vector<PixelRect>& out) {
  if (rect.w == 0 || rect.h == 0) return;
  size_t first = 0;
  size_t last = 0;
  const auto rows = row_sums_in_rect(mask, rect.x, rect.w, rect.y, size_t{rect.y} + rect.h);
  // Whole-number division: width 120 gives 2, a width below 50 gives 0. When no row exceeds that,
  // the rectangle yields no piece.
  if (!content_bounds(rows, rect.w / kTrimDivisor, first, last)) return;
  const auto y = static_cast<uint32_t>(rect.y + first);
  const auto m = static_cast<uint32_t>(last - first + 1);
  // Counted over the kept rows only, so cells in trimmed rows cannot hold a margin column in
  // place.
  const auto columns = column_profile(mask, {rect.x, y, rect.w, m});
  if (!content_bounds(columns, m / kTrimDivisor, first, last)) return;
  const PixelRect trimmed{static_cast<uint32_t>(rect.x + first), y,
                          static_cast<uint32_t>(last - first + 1), m};
  if (depth >= kMaxCutDepth) {
    out.push_back(trimmed);
    return;
  }
  const uint32_t u = trimmed.w;
  // Row sums of the trimmed rectangle are a slice of the column-trimmed rows; recount them.
  const auto trimmed_rows =
      row_sums_in_rect(mask, trimmed.x, u, trimmed.y, size_t{trimmed.y} + trimmed.h);
  const auto row_bands = profile_segments(
      trimmed_rows, saturating_cast<size_t>(static_cast<float>(u) * split_coverage), min_row_band);
  if (row_bands.size() >= 2) {
    for (const Segment& s : row_bands)
      xy_cut_split(mask,
                   {trimmed.x, static_cast<uint32_t>(trimmed.y + s.start), u,
                    static_cast<uint32_t>(s.end - s.start)},
                   split_coverage, min_column_band, min_row_band, depth + 1, out);
    return;
  }
  // No rows were removed since `columns` was counted, so a slice of it is still exact; the slice
  // starts at the number of columns trimmed on the left.
  const std::vector<uint64_t> trimmed_columns(columns.begin() + (trimmed.x - rect.x),
                                               columns.begin() + (trimmed.x - rect.x) + u);
  const auto column_bands = profile_segments(
      trimmed_columns, saturating_cast<size_t>(static_cast<float>(m) * split_coverage), min_column_band);
  if (column_bands.size() >= 2) {
    for (const Segment& s : column_bands)
      xy_cut_split(mask,
                   {static_cast<uint32_t>(trimmed.x + s.start), trimmed.y,
                    static_cast<uint32_t>(s.end - s.start), m},
                   split_coverage, min_column_band, min_row_band, depth + 1, out);
    return;
  }
  out.push_back(trimmed);
}

}  // namespace qc
