#include "detect/panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "detect/float_cast.h"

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

float sample_shape_mask(const ShapeMask& mask, float px, float py) {
  const float u = (px - mask.origin_x) / mask.cell_w + (-0.5f);
  const float v = (py - mask.origin_y) / mask.cell_h + (-0.5f);
  const int64_t i = floor_cast<int64_t>(u);
  const int64_t j = floor_cast<int64_t>(v);
  const float c00 = cell_value(mask, i, j);
  const float c10 = cell_value(mask, next_index(i), j);
  const float c01 = cell_value(mask, i, next_index(j));
  const float c11 = cell_value(mask, next_index(i), next_index(j));
  const float fx = u - std::floor(u);
  const float fy = v - std::floor(v);
  const float top = fx * c10 + (1.0f - fx) * c00;
  const float bottom = fx * c11 + (1.0f - fx) * c01;
  const float c = bottom * fy + (1.0f - fy) * top;
  return std::fmin(1.0f, std::fmax(0.0f, (c + (-0.5f)) * 2.0f + 0.5f));
}

}  // namespace qc
