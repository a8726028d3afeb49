#include "detect/settle_outlines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/float_cast.h"

namespace qc {
namespace {

// A shape shows a point it covers by more than this, as the text layer counts a word in.
constexpr float kShownCoverage = 0.5f;

// Whether panel q, cut along `shape` (none: its rectangle), shows page point (px, py).
bool shows(const Panel& q, const ShapeMask* shape, float px, float py) {
  const bool inside = px >= static_cast<float>(q.x) &&
                      px < static_cast<float>(uint64_t{q.x} + q.w) &&
                      py >= static_cast<float>(q.y) && py < static_cast<float>(uint64_t{q.y} + q.h);
  return inside && (!shape || sample_shape_mask(*shape, px, py) > kShownCoverage);
}

bool shown_by_another(const std::vector<Panel>& panels, size_t self, float px, float py) {
  for (size_t q = 0; q < panels.size(); ++q) {
    if (q == self) continue;
    const Panel& other = panels[q];
    if (shows(other, other.shape ? &*other.shape : nullptr, px, py)) return true;
  }
  return false;
}

// One axis of a settled grid, in cells of the shape's own lattice (negative before its grid).
struct Axis {
  int64_t first = 0;  // the settled grid: the shape's grid and the cells that may be taken in
  int64_t end = 0;
  int64_t take_first = 0;  // the cells over the rectangle's side and one more at each end
  int64_t take_end = 0;
  float origin = 0.0f;
  float cell = 1.0f;
  float lo = 0.0f;  // the rectangle's outermost pixel centres
  float hi = 0.0f;

  bool takes(int64_t i) const { return i >= take_first && i < take_end; }
  // Cell i's centre, moved into the rectangle when it lies outside.
  float judged_at(int64_t i) const {
    const float centre = origin + (static_cast<float>(i) + 0.5f) * cell;
    return std::max(lo, std::min(hi, centre));
  }
};

Axis settled_axis(float origin, float cell, size_t cells, uint32_t start, uint32_t size) {
  const auto end = static_cast<float>(uint64_t{start} + size);
  Axis a;
  a.origin = origin;
  a.cell = cell;
  a.take_first = floor_cast<int64_t>((static_cast<float>(start) - origin) / cell) - 1;
  a.take_end = ceil_cast<int64_t>((end - origin) / cell) + 1;
  a.first = std::min<int64_t>(a.take_first, 0);
  a.end = std::max(a.take_end, static_cast<int64_t>(cells));
  a.lo = static_cast<float>(start) + 0.5f;
  a.hi = std::max(a.lo, end - 0.5f);
  return a;
}

bool usable_cell_size(float cell) { return std::isfinite(cell) && cell > 0.0f; }

// Panel k's shape grown by what no other panel shows; none when it covers the whole rectangle.
std::optional<ShapeMask> settled_shape(const std::vector<Panel>& panels, size_t k) {
  const Panel& p = panels[k];
  const ShapeMask& own = *p.shape;
  if (!usable_cell_size(own.cell_w) || !usable_cell_size(own.cell_h)) return own;
  const Axis ax = settled_axis(own.origin_x, own.cell_w, own.width, p.x, p.w);
  const Axis ay = settled_axis(own.origin_y, own.cell_h, own.height, p.y, p.h);
  ByteMask cells(static_cast<size_t>(ax.end - ax.first), static_cast<size_t>(ay.end - ay.first));
  bool whole = true;  // every cell over the rectangle is set
  for (int64_t r = ay.first; r < ay.end; ++r) {
    const bool own_row = r >= 0 && r < static_cast<int64_t>(own.height);
    const float py = ay.judged_at(r);
    for (int64_t c = ax.first; c < ax.end; ++c) {
      bool set = own_row && c >= 0 && c < static_cast<int64_t>(own.width) &&
                 own.cell(static_cast<size_t>(c), static_cast<size_t>(r));
      const bool take = ay.takes(r) && ax.takes(c);
      if (!set && take) set = !shown_by_another(panels, k, ax.judged_at(c), py);
      if (take && !set) whole = false;
      cells.at(static_cast<size_t>(c - ax.first), static_cast<size_t>(r - ay.first)) = set ? 1 : 0;
    }
  }
  if (whole) return std::nullopt;
  return shape_mask_from_bytes(cells, own.origin_x + static_cast<float>(ax.first) * own.cell_w,
                               own.origin_y + static_cast<float>(ay.first) * own.cell_h, own.cell_w,
                               own.cell_h);
}

}  // namespace

void settle_panel_outlines(std::vector<Panel>& panels) {
  // Every panel is judged against the shapes on entry: the new ones are put in place at the end.
  std::vector<std::pair<size_t, std::optional<ShapeMask>>> settled;
  for (size_t k = 0; k < panels.size(); ++k)
    if (panels[k].shape) settled.emplace_back(k, settled_shape(panels, k));
  for (auto& [k, shape] : settled) panels[k].shape = std::move(shape);
}

}  // namespace qc
