// The tilted-gutter search of the second round, on a downscaled grid of the page.
//
// A doubtful panel is described as a RegionMask of grid cells. find_best_gutter_cut looks for the
// best straight line of paper across the mask (horizontal or vertical, tilted by up to 24 steps of
// 0.0087 either way) with ink close by on both sides; split_mask_recursive divides the mask along
// such lines, up to three levels deep, and hands back the pieces (the leaves). Both only read the
// grid and never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "detect/panel.h"

namespace qc {

// The page-wide grid, built once per page. Cell (col, row) is element row * width + col.
struct RefineGrid {
  std::vector<uint8_t> background;  // 1 where the page is close to its paper
  std::vector<uint8_t> ink;         // 1 where the page is dark ink
  size_t width = 0;
  size_t height = 0;
  float scale = 1.0f;  // grid cells per source-page pixel, at most 1
};

// A rectangle of grid cells, placed on the grid: mask cell (c, r) lies on grid cell (x + c, y + r).
struct RegionMask : ByteMask {
  size_t x = 0;
  size_t y = 0;
};

// Horizontal: a line from the left edge to the right edge at a row, parting top from bottom.
// Vertical: a line from the top edge to the bottom edge at a column, parting left from right.
enum class CutOrientation : uint8_t { Horizontal, Vertical };

struct GutterCut {
  float slope = 0.0f;     // rows per column (Horizontal) or columns per row (Vertical)
  float position = 0.0f;  // mask row or column where the line crosses the middle of the mask
  float score = 0.0f;
  CutOrientation orientation = CutOrientation::Horizontal;
};

// The best cut of one orientation, or none when no line qualifies.
std::optional<GutterCut> find_best_gutter_cut(const RefineGrid& grid, const RegionMask& mask,
                                              CutOrientation orientation);

// The two parts of a mask along a cut, each cropped to its own cells; a part without cells is
// absent. Only bytes equal to 1 count.
struct MaskParts {
  std::optional<RegionMask> first;   // top or left
  std::optional<RegionMask> second;  // bottom or right
};
MaskParts divide_mask(const RegionMask& mask, const GutterCut& cut);

// Appends the leaves of `mask` to `leaves`, depth first, top/left part before bottom/right part.
// Called with depth 0; a mask that is not divided is one leaf, the mask itself.
void split_mask_recursive(const RefineGrid& grid, RegionMask mask, uint32_t depth,
                          std::vector<RegionMask>& leaves);

}  // namespace qc
