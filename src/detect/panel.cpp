#include "detect/panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/float_cast.h"

namespace qc {
namespace {

constexpr std::array<PanelFlagInfo, 8> kFlagInfo = {{
    {"notched outline", 0.6f},
    {"split at a balloon", 0.85f},
    {"gutter-like line inside", 0.4f},
    {"little border", 0.75f},
    {"tiny or sliver", 0.55f},
    {"bigger than usual", 0.55f},
    {"much bigger than usual", 0.55f},
    {"re-checked in second round", 1.0f},
}};

float cell_value(const ShapeMask& mask, int64_t col, int64_t row) {
  if (col < 0 || row < 0) return 0.0f;
  if (static_cast<uint64_t>(col) >= mask.width || static_cast<uint64_t>(row) >= mask.height)
    return 0.0f;
  return mask.cell(static_cast<size_t>(col), static_cast<size_t>(row)) ? 1.0f : 0.0f;
}

// Neighbour index i + 1 without overflow at the saturated end.
int64_t next_index(int64_t i) {
  return i == std::numeric_limits<int64_t>::max() ? i : i + 1;
}

}  // namespace

PanelFlagInfo panel_flag_info(PanelFlag flag) {
  const auto code = static_cast<size_t>(flag);
  if (code < kFlagInfo.size()) return kFlagInfo[code];
  return {"unknown", 1.0f};
}

float flags_confidence(std::span<const PanelFlag> flags) {
  float confidence = 1.0f;
  for (PanelFlag flag : flags) confidence *= panel_flag_factor(flag);
  return confidence;
}

uint64_t ByteMask::set_cells() const {
  uint64_t n = 0;
  for (uint8_t v : data) n += v != 0 ? 1 : 0;
  return n;
}

bool Panel::has_flag(PanelFlag flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

ShapeMask shape_mask_from_bytes(const ByteMask& mask, float origin_x, float origin_y, float cell_w,
                                float cell_h) {
  ShapeMask out;
  const size_t n = mask.width * mask.height;
  out.bits.assign(n / 64 + (n % 64 != 0 ? 1 : 0), 0);
  for (size_t i = 0; i < n; ++i)
    if (mask.data[i] != 0) out.bits[i / 64] |= uint64_t{1} << (i % 64);
  out.width = mask.width;
  out.height = mask.height;
  out.origin_x = origin_x;
  out.origin_y = origin_y;
  out.cell_w = cell_w;
  out.cell_h = cell_h;
  return out;
}

namespace {

// The blend of the four cells around a point, with the point's fractions past the first cell.
float blend_cells(float c00, float c10, float c01, float c11, float fx, float fy) {
  const float top = fx * c10 + (1.0f - fx) * c00;
  const float bottom = fx * c11 + (1.0f - fx) * c01;
  const float c = bottom * fy + (1.0f - fy) * top;
  return std::fmin(1.0f, std::fmax(0.0f, (c + (-0.5f)) * 2.0f + 0.5f));
}

// A coordinate in cells, half a cell back so that cell centres fall on whole numbers.
float cell_coordinate(float p, float origin, float cell_size) {
  return (p - origin) / cell_size + (-0.5f);
}

// The index of cell `i` along an axis of `size` cells, or -1 when it lies outside.
int64_t index_inside(int64_t i, size_t size) {
  return i >= 0 && static_cast<uint64_t>(i) < size ? i : -1;
}

}  // namespace

float sample_shape_mask(const ShapeMask& mask, float px, float py) {
  const float u = cell_coordinate(px, mask.origin_x, mask.cell_w);
  const float v = cell_coordinate(py, mask.origin_y, mask.cell_h);
  const int64_t i = floor_cast<int64_t>(u);
  const int64_t j = floor_cast<int64_t>(v);
  const float c00 = cell_value(mask, i, j);
  const float c10 = cell_value(mask, next_index(i), j);
  const float c01 = cell_value(mask, i, next_index(j));
  const float c11 = cell_value(mask, next_index(i), next_index(j));
  return blend_cells(c00, c10, c01, c11, u - std::floor(u), v - std::floor(v));
}

ShapeMaskRows::ShapeMaskRows(const ShapeMask& mask, std::span<const float> xs) : mask_(mask) {
  columns_.reserve(xs.size());
  for (float px : xs) {
    const float u = cell_coordinate(px, mask.origin_x, mask.cell_w);
    const int64_t i = floor_cast<int64_t>(u);
    columns_.push_back({index_inside(i, mask.width), index_inside(next_index(i), mask.width),
                        u - std::floor(u)});
  }
}

void ShapeMaskRows::sample(float py, std::span<float> out) const {
  const ShapeMask& mask = mask_;
  const float v = cell_coordinate(py, mask.origin_y, mask.cell_h);
  const int64_t j = floor_cast<int64_t>(v);
  const float fy = v - std::floor(v);
  const int64_t row0 = index_inside(j, mask.height);
  const int64_t row1 = index_inside(next_index(j), mask.height);
  if (row0 < 0 && row1 < 0) {  // no cell of either row: every point is clear
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  // Bit index of each row's first cell, or -1 for a row outside the mask.
  const int64_t base0 = row0 < 0 ? -1 : row0 * static_cast<int64_t>(mask.width);
  const int64_t base1 = row1 < 0 ? -1 : row1 * static_cast<int64_t>(mask.width);
  const auto bit = [&](int64_t base, int64_t col) -> unsigned {
    if (base < 0 || col < 0) return 0;
    const auto k = static_cast<uint64_t>(base + col);
    return static_cast<unsigned>((mask.bits[k / 64] >> (k % 64)) & 1u);
  };
  const bool fy_number = !std::isnan(fy);
  for (size_t k = 0; k < columns_.size(); ++k) {
    const Column& col = columns_[k];
    const unsigned b00 = bit(base0, col.cell), b10 = bit(base0, col.next);
    const unsigned b01 = bit(base1, col.cell), b11 = bit(base1, col.next);
    const unsigned set = b00 + b10 + b01 + b11;
    // All clear blends to 0 whatever the fractions; all set to a value within a few units in the
    // last place of 1, which the clamp makes exactly 1 (when the fractions are numbers).
    if (set == 0) {
      out[k] = 0.0f;
    } else if (set == 4 && fy_number && !std::isnan(col.frac)) {
      out[k] = 1.0f;
    } else {
      out[k] = blend_cells(static_cast<float>(b00), static_cast<float>(b10), static_cast<float>(b01),
                           static_cast<float>(b11), col.frac, fy);
    }
  }
}

}  // namespace qc
