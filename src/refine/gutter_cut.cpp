#include "refine/gutter_cut.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "detect/float_cast.h"

// This file must be compiled without floating-point contraction (see CMakeLists.txt): the line
// that divides a mask and the scores are defined as separately rounded float operations.

namespace qc {
namespace {

constexpr int kSlopeSteps = 24;           // slopes -24 ... 24 steps
constexpr float kSlopeStep = 0.0087f;     // about half a degree
constexpr float kReachFraction = 0.012f;  // ink reach, of the grid's longer side
constexpr size_t kSmallReachLimit = 4;    // a reach below this becomes kSmallReach
constexpr size_t kSmallReach = 3;
constexpr float kEdgeFraction = 0.12f;  // no line this close to the mask's edge
constexpr float kMinCoverage = 0.6f;    // share of the extent a line must cover
constexpr float kMinPaper = 0.9f;       // share of a line's cells that must be paper
constexpr float kMinInk = 0.45f;        // ink share of the darkest nearby line on each side
constexpr float kInkWeight = 0.25f;

constexpr uint32_t kMaxDepth = 3;
constexpr float kMinPartShare = 0.12f;  // of the mask's cells, on each side of an accepted cut
constexpr float kMinPartArea = 0.03f;   // of the grid's area, on each side

// Three counts packed in one word, so that one add updates them all: a line's covered cells, its
// background cells and its ink cells. No count exceeds the grid's side, far below 2^21.
constexpr unsigned kFieldBits = 21;
constexpr uint64_t kFieldMask = (uint64_t{1} << kFieldBits) - 1;
constexpr uint64_t kCovered = 1;
constexpr uint64_t kBackground = uint64_t{1} << kFieldBits;
constexpr uint64_t kInk = uint64_t{1} << (2 * kFieldBits);

uint32_t covered_count(uint64_t packed) { return static_cast<uint32_t>(packed & kFieldMask); }
uint32_t background_count(uint64_t packed) {
  return static_cast<uint32_t>((packed >> kFieldBits) & kFieldMask);
}
uint32_t ink_count(uint64_t packed) { return static_cast<uint32_t>(packed >> (2 * kFieldBits)); }

// How a mask looks from one orientation: N line positions, each line g cells long.
struct LineFrame {
  size_t positions;  // N
  size_t extent;     // g
};

LineFrame frame_of(const RegionMask& mask, CutOrientation orientation) {
  if (orientation == CutOrientation::Horizontal) return {mask.height, mask.width};
  return {mask.width, mask.height};
}

// prefix[t * N + q] = packed counts of the cells at line coordinates 0 ... t - 1 across position q.
// A line at a constant offset over a run of t then costs two lookups instead of one per cell.
std::vector<uint64_t> build_prefix_table(const RefineGrid& grid, const RegionMask& mask,
                                         CutOrientation orientation, LineFrame frame) {
  const size_t n = frame.positions;
  std::vector<uint64_t> prefix((frame.extent + 1) * n, 0);
  // Horizontal lines run along a row (t = col, q = row); vertical ones along a column.
  const bool horizontal = orientation == CutOrientation::Horizontal;
  for (size_t row = 0; row < mask.height; ++row) {
    const size_t grid_row = (mask.y + row) * grid.width + mask.x;
    const uint8_t* cells = mask.data.data() + row * mask.width;
    for (size_t col = 0; col < mask.width; ++col) {
      uint64_t code = 0;
      if (cells[col] != 0) {
        code = kCovered;
        if (grid.background[grid_row + col]) code += kBackground;
        if (grid.ink[grid_row + col]) code += kInk;
      }
      const size_t t = horizontal ? col : row;
      const size_t q = horizontal ? row : col;
      prefix[(t + 1) * n + q] = code;
    }
  }
  for (size_t t = 1; t <= frame.extent; ++t) {
    uint64_t* line = prefix.data() + t * n;
    const uint64_t* before = line - n;
    for (size_t q = 0; q < n; ++q) line[q] += before[q];
  }
  return prefix;
}

// A stretch [begin, end) of the line coordinate over which a slope's rounded offset is constant.
struct OffsetRun {
  size_t begin;
  size_t end;
  int64_t offset;
};

void offset_runs(float slope, size_t extent, std::vector<OffsetRun>& runs) {
  runs.clear();
  const float half = 0.5f * static_cast<float>(extent);
  for (size_t t = 0; t < extent; ++t) {
    const int64_t offset = round_cast<int64_t>((static_cast<float>(t) - half) * slope);
    if (!runs.empty() && runs.back().offset == offset)
      runs.back().end = t + 1;
    else
      runs.push_back({t, t + 1, offset});
  }
}

// counts[k] = packed counts of the line of position k; cells beyond the mask's edge are skipped.
void count_lines(std::span<const uint64_t> prefix, std::span<const OffsetRun> runs,
                 std::span<uint64_t> counts) {
  const auto n = static_cast<int64_t>(counts.size());
  std::fill(counts.begin(), counts.end(), 0);
  for (const OffsetRun& run : runs) {
    const int64_t lo = std::max<int64_t>(0, -run.offset);
    const int64_t hi = std::min<int64_t>(n, n - run.offset);
    if (lo >= hi) continue;
    const auto first = static_cast<size_t>(lo + run.offset);
    const uint64_t* end = prefix.data() + run.end * counts.size() + first;
    const uint64_t* begin = prefix.data() + run.begin * counts.size() + first;
    uint64_t* out = counts.data() + lo;
    const auto length = static_cast<size_t>(hi - lo);
    for (size_t k = 0; k < length; ++k) out[k] += end[k] - begin[k];
  }
}

// The first candidate of a slope whose score beats `best` (strictly), if any.
void score_positions(std::span<const uint64_t> counts, std::span<float> ink_ratio, size_t extent,
                     size_t margin, size_t reach, float slope, CutOrientation orientation,
                     std::optional<GutterCut>& best) {
  const float min_covered = kMinCoverage * static_cast<float>(extent);
  const size_t n = counts.size();
  for (size_t k = 0; k < n; ++k) {
    const auto covered = static_cast<float>(covered_count(counts[k]));
    ink_ratio[k] =
        covered >= min_covered ? static_cast<float>(ink_count(counts[k])) / covered : 0.0f;
  }
  for (size_t j = margin; j + margin < n; ++j) {
    const auto covered = static_cast<float>(covered_count(counts[j]));
    if (covered < min_covered) continue;
    const float paper = static_cast<float>(background_count(counts[j])) / covered;
    if (paper < kMinPaper) continue;
    const float left = *std::max_element(ink_ratio.begin() + (j - reach), ink_ratio.begin() + j);
    const float right =
        *std::max_element(ink_ratio.begin() + (j + 1), ink_ratio.begin() + (j + 1 + reach));
    if (left < kMinInk || right < kMinInk) continue;
    const float score = paper + kInkWeight * (left + right);
    if (!best || score > best->score)
      best = GutterCut{slope, static_cast<float>(j), score, orientation};
  }
}

size_t count_ones(const std::vector<uint8_t>& data) {
  return static_cast<size_t>(std::count(data.begin(), data.end(), uint8_t{1}));
}

struct Box {
  size_t min_col = SIZE_MAX, min_row = SIZE_MAX, max_col = 0, max_row = 0;
  bool empty() const { return min_col == SIZE_MAX; }
  void add(size_t col, size_t row) {
    min_col = std::min(min_col, col);
    min_row = std::min(min_row, row);
    max_col = std::max(max_col, col);
    max_row = std::max(max_row, row);
  }
};

}  // namespace

size_t RegionMask::set_cells() const { return count_ones(data); }

std::optional<GutterCut> find_best_gutter_cut(const RefineGrid& grid, const RegionMask& mask,
                                              CutOrientation orientation) {
  const LineFrame frame = frame_of(mask, orientation);
  size_t reach = saturating_cast<size_t>(kReachFraction *
                                         static_cast<float>(std::max(grid.width, grid.height)));
  if (reach < kSmallReachLimit) reach = kSmallReach;
  const size_t margin =
      std::max(reach, saturating_cast<size_t>(kEdgeFraction * static_cast<float>(frame.positions)));
  if (frame.positions <= 2 * margin || frame.extent == 0) return std::nullopt;

  const std::vector<uint64_t> prefix = build_prefix_table(grid, mask, orientation, frame);
  std::vector<uint64_t> counts(frame.positions);
  std::vector<float> ink_ratio(frame.positions);
  std::vector<OffsetRun> runs;
  std::optional<GutterCut> best;
  for (int step = -kSlopeSteps; step <= kSlopeSteps; ++step) {
    const float slope = static_cast<float>(step) * kSlopeStep;
    offset_runs(slope, frame.extent, runs);
    count_lines(prefix, runs, counts);
    score_positions(counts, ink_ratio, frame.extent, margin, reach, slope, orientation, best);
  }
  return best;
}

MaskParts divide_mask(const RegionMask& mask, const GutterCut& cut) {
  const bool horizontal = cut.orientation == CutOrientation::Horizontal;
  // The dividing line's value depends only on the column (Horizontal) or the row (Vertical).
  const size_t along = horizontal ? mask.width : mask.height;
  const float half = 0.5f * static_cast<float>(along);
  std::vector<float> line(along);
  for (size_t i = 0; i < along; ++i)
    line[i] = (static_cast<float>(i) - half) * cut.slope + cut.position;
  auto in_first = [&](size_t col, size_t row) {
    return horizontal ? static_cast<float>(row) < line[col] : static_cast<float>(col) < line[row];
  };

  Box boxes[2];
  for (size_t row = 0; row < mask.height; ++row)
    for (size_t col = 0; col < mask.width; ++col)
      if (mask.data[row * mask.width + col] == 1) boxes[in_first(col, row) ? 0 : 1].add(col, row);

  auto make_part = [&](const Box& box, bool first) -> std::optional<RegionMask> {
    if (box.empty()) return std::nullopt;
    RegionMask part;
    part.x = mask.x + box.min_col;
    part.y = mask.y + box.min_row;
    part.width = box.max_col - box.min_col + 1;
    part.height = box.max_row - box.min_row + 1;
    part.data.assign(part.width * part.height, 0);
    for (size_t row = box.min_row; row <= box.max_row; ++row)
      for (size_t col = box.min_col; col <= box.max_col; ++col)
        if (mask.data[row * mask.width + col] == 1 && in_first(col, row) == first)
          part.data[(row - box.min_row) * part.width + (col - box.min_col)] = 1;
    return part;
  };
  return MaskParts{make_part(boxes[0], true), make_part(boxes[1], false)};
}

void split_mask_recursive(const RefineGrid& grid, RegionMask mask, uint32_t depth,
                          std::vector<RegionMask>& leaves) {
  if (depth >= kMaxDepth) {
    leaves.push_back(std::move(mask));
    return;
  }
  const auto across = find_best_gutter_cut(grid, mask, CutOrientation::Horizontal);
  const auto down = find_best_gutter_cut(grid, mask, CutOrientation::Vertical);
  if (!across && !down) {
    leaves.push_back(std::move(mask));
    return;
  }
  // Equal scores go to the vertical cut.
  const GutterCut cut = (down && (!across || down->score >= across->score)) ? *down : *across;
  MaskParts parts = divide_mask(mask, cut);
  if (!parts.first || !parts.second) {
    leaves.push_back(std::move(mask));
    return;
  }
  const size_t first = parts.first->set_cells();
  const size_t second = parts.second->set_cells();
  const auto total = static_cast<float>(first + second);
  const auto min_area = saturating_cast<uint64_t>(
      kMinPartArea * static_cast<float>(uint64_t{grid.width} * uint64_t{grid.height}));
  auto big_enough = [&](size_t part) {
    return static_cast<float>(part) >= kMinPartShare * total && part >= min_area;
  };
  if (!(big_enough(first) && big_enough(second))) {
    leaves.push_back(std::move(mask));
    return;
  }
  mask = RegionMask{};
  split_mask_recursive(grid, std::move(*parts.first), depth + 1, leaves);
  split_mask_recursive(grid, std::move(*parts.second), depth + 1, leaves);
}

}  // namespace qc
