#include "refine/gutter_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "base/float_cast.h"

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

// One byte per mask cell, rows first: bit 0 covered by the mask, bit 1 background, bit 2 ink
// (both only on covered cells).
std::vector<uint8_t> cell_codes(const RefineGrid& grid, const RegionMask& mask) {
  std::vector<uint8_t> codes(mask.width * mask.height);
  for (size_t row = 0; row < mask.height; ++row) {
    const uint8_t* background = grid.background.data() + (mask.y + row) * grid.width + mask.x;
    const uint8_t* ink = grid.ink.data() + (mask.y + row) * grid.width + mask.x;
    const uint8_t* cells = mask.data.data() + row * mask.width;
    uint8_t* out = codes.data() + row * mask.width;
    for (size_t col = 0; col < mask.width; ++col) {
      const uint8_t covered = cells[col] != 0;
      out[col] = static_cast<uint8_t>(covered | (covered & background[col]) << 1 |
                                      (covered & ink[col]) << 2);
    }
  }
  return codes;
}

// Columns become rows; done in tiles so that both sides stay in the cache.
std::vector<uint8_t> transpose(const std::vector<uint8_t>& cells, size_t width, size_t height) {
  constexpr size_t kTile = 64;
  std::vector<uint8_t> out(cells.size());
  for (size_t row0 = 0; row0 < height; row0 += kTile)
    for (size_t col0 = 0; col0 < width; col0 += kTile) {
      const size_t row1 = std::min(height, row0 + kTile), col1 = std::min(width, col0 + kTile);
      for (size_t col = col0; col < col1; ++col)
        for (size_t row = row0; row < row1; ++row)
          out[col * height + row] = cells[row * width + col];
    }
  return out;
}

// The cell codes in line order: codes[t * N + q] for line coordinate t across position q.
// Horizontal lines run along a row (t = col, q = row); vertical ones along a column.
std::vector<uint8_t> line_codes(const RefineGrid& grid, const RegionMask& mask,
                                CutOrientation orientation) {
  std::vector<uint8_t> codes = cell_codes(grid, mask);
  if (orientation == CutOrientation::Vertical) return codes;
  return transpose(codes, mask.width, mask.height);
}

constexpr std::array<uint64_t, 8> kPackedCode = {
    0,    kCovered,        kBackground,        kCovered + kBackground,
    kInk, kCovered + kInk, kBackground + kInk, kCovered + kBackground + kInk};

constexpr size_t kSlopeCount = 2 * kSlopeSteps + 1;

float slope_at(size_t index) {
  return static_cast<float>(static_cast<int>(index) - kSlopeSteps) * kSlopeStep;
}

int64_t line_offset(size_t t, float half, float slope) {
  return round_cast<int64_t>((static_cast<float>(t) - half) * slope);
}

void add_row(uint64_t* __restrict out, const uint64_t* __restrict row, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] += row[k];
}
void subtract_row(uint64_t* __restrict out, const uint64_t* __restrict row, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] -= row[k];
}

// The packed counts of every line of every slope: counts[s * N + k] for slope index s and
// position k. Cells beyond the mask's edge add nothing.
//
// With P[b][q] = the packed counts of the cells at line coordinates 0 ... b - 1 across position q,
// the line of position k sums to P[g][k + o_last] plus, at each coordinate b where its rounded
// offset changes from o to o' (neighbours, since no slope reaches one cell per cell), the term
// P[b][k + o] - P[b][k + o'], a difference of neighbouring positions. So the lines cost one pass
// over the positions per change of offset rather than one per cell, and walking b once for all
// slopes keeps only one row of P and the count lists in the cache. Positions are padded with
// empty cells beyond the steepest line's reach, so no line needs clipping. The sums are modular:
// a partial sum may wrap, the whole never does.
std::vector<uint64_t> count_all_lines(const RefineGrid& grid, const RegionMask& mask,
                                      CutOrientation orientation, LineFrame frame) {
  const std::vector<uint8_t> codes = line_codes(grid, mask, orientation);
  const size_t n = frame.positions;
  const size_t g = frame.extent;
  const float half = 0.5f * static_cast<float>(g);
  const float steepest = slope_at(kSlopeCount - 1);
  const auto reach = static_cast<size_t>(std::max(std::abs(line_offset(0, half, steepest)),
                                                  std::abs(line_offset(g - 1, half, steepest))));
  const auto pad = static_cast<int64_t>(reach + 1);
  const size_t stride = n + 2 * static_cast<size_t>(pad);

  std::vector<uint64_t> counts(kSlopeCount * n, 0);
  std::vector<uint64_t> running(stride + 1, 0);  // P[t + 1], one empty position past the end
  std::vector<uint64_t> step(stride);            // its differences of neighbouring positions
  std::array<int64_t, kSlopeCount> offset;
  for (size_t s = 0; s < kSlopeCount; ++s) offset[s] = line_offset(0, half, slope_at(s));
  for (size_t t = 0; t < g; ++t) {
    const uint8_t* line = codes.data() + t * n;
    uint64_t* sum = running.data() + pad;
    for (size_t q = 0; q < n; ++q) sum[q] += kPackedCode[line[q]];
    if (t + 1 == g) break;
    for (size_t i = 0; i < stride; ++i) step[i] = running[i] - running[i + 1];
    for (size_t s = 0; s < kSlopeCount; ++s) {
      const int64_t next = line_offset(t + 1, half, slope_at(s));
      if (next == offset[s]) continue;
      uint64_t* out = counts.data() + s * n;
      if (offset[s] == next + 1)
        subtract_row(out, step.data() + (next + pad), n);
      else
        add_row(out, step.data() + (offset[s] + pad), n);
      offset[s] = next;
    }
  }
  for (size_t s = 0; s < kSlopeCount; ++s)
    add_row(counts.data() + s * n, running.data() + (offset[s] + pad), n);
  return counts;
}

// Per-position lists of one slope, allocated once per search.
struct ScoreScratch {
  explicit ScoreScratch(size_t n) : ink_ratio(n), inked_before(n + 1, 0) {}
  std::vector<float> ink_ratio;        // 0 for a line under the coverage limit
  std::vector<uint32_t> inked_before;  // positions before k with an ink ratio of at least kMinInk
};

// Replaces `best` with each candidate of this slope whose score beats it (strictly).
void score_positions(std::span<const uint64_t> counts, ScoreScratch& scratch, size_t extent,
                     size_t margin, size_t reach, float slope, CutOrientation orientation,
                     std::optional<GutterCut>& best) {
  const float min_covered = kMinCoverage * static_cast<float>(extent);
  const size_t n = counts.size();
  std::vector<float>& ratio = scratch.ink_ratio;
  std::vector<uint32_t>& inked = scratch.inked_before;
  for (size_t k = 0; k < n; ++k) {
    const auto covered = static_cast<float>(covered_count(counts[k]));
    ratio[k] = covered >= min_covered ? static_cast<float>(ink_count(counts[k])) / covered : 0.0f;
    inked[k + 1] = inked[k] + (ratio[k] >= kMinInk ? 1 : 0);
  }
  for (size_t j = margin; j + margin < n; ++j) {
    const auto covered = static_cast<float>(covered_count(counts[j]));
    if (covered < min_covered) continue;
    const float paper = static_cast<float>(background_count(counts[j])) / covered;
    if (paper < kMinPaper) continue;
    // Ink on both sides: some neighbour within reach reaches the limit (looked up, not traced).
    if (inked[j] == inked[j - reach] || inked[j + 1 + reach] == inked[j + 1]) continue;
    const float left = *std::max_element(ratio.begin() + (j - reach), ratio.begin() + j);
    const float right = *std::max_element(ratio.begin() + (j + 1), ratio.begin() + (j + 1 + reach));
    const float score = paper + kInkWeight * (left + right);
    if (!best || score > best->score)
      best = GutterCut{slope, static_cast<float>(j), score, orientation};
  }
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

std::optional<GutterCut> find_best_gutter_cut(const RefineGrid& grid, const RegionMask& mask,
                                              CutOrientation orientation) {
  const LineFrame frame = frame_of(mask, orientation);
  size_t reach = saturating_cast<size_t>(kReachFraction *
                                         static_cast<float>(std::max(grid.width, grid.height)));
  if (reach < kSmallReachLimit) reach = kSmallReach;
  const size_t margin =
      std::max(reach, saturating_cast<size_t>(kEdgeFraction * static_cast<float>(frame.positions)));
  if (frame.positions <= 2 * margin || frame.extent == 0) return std::nullopt;

  const std::vector<uint64_t> counts = count_all_lines(grid, mask, orientation, frame);
  ScoreScratch scratch(frame.positions);
  std::optional<GutterCut> best;
  for (size_t s = 0; s < kSlopeCount; ++s) {
    const std::span<const uint64_t> lines(counts.data() + s * frame.positions, frame.positions);
    score_positions(lines, scratch, frame.extent, margin, reach, slope_at(s), orientation, best);
  }
  return best;
}

MaskParts divide_mask(const RegionMask& mask, const GutterCut& cut) {
  const bool horizontal = cut.orientation == CutOrientation::Horizontal;
  // The dividing line's value depends only on the column (Horizontal) or the row (Vertical).
  // A cell goes to the first part when its row (column) lies below the line's value v; for whole
  // numbers that is the same as lying below ceil(v), clamped to the mask.
  const size_t along = horizontal ? mask.width : mask.height;
  const auto across = static_cast<int64_t>(horizontal ? mask.height : mask.width);
  const float half = 0.5f * static_cast<float>(along);
  std::vector<size_t> split(along);
  for (size_t i = 0; i < along; ++i) {
    const float v = (static_cast<float>(i) - half) * cut.slope + cut.position;
    split[i] = static_cast<size_t>(std::clamp<int64_t>(ceil_cast<int64_t>(v), 0, across));
  }
  auto in_first = [&](size_t col, size_t row) {
    return horizontal ? row < split[col] : col < split[row];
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
