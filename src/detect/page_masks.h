// Page-level mask operations of panel detection: the paper level, the ink and paper-like masks,
// 1-D morphology and 4-connected component labelling. The second round uses them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/panel.h"
#include "image/image.h"
#include "image/pixel_rect.h"

namespace qc {

// The paper's grey value: the lower median of a border band about 1% of the shorter side wide.
// REQUIRES: a grey image. Images under 4 pixels on a side give a band of at most half that side.
uint8_t paper_level(const Image& grey);
// Width of that border band for an image of w x h pixels.
uint32_t paper_band_width(uint32_t w, uint32_t h);

// One cell per pixel: set where |grey - paper| > threshold.
ByteMask mask_differs_from_background(const Image& grey, uint8_t paper, uint8_t threshold);
// One cell per pixel: set where |grey - paper| <= 20.
ByteMask mask_near_value(const Image& grey, uint8_t paper);

enum class MorphDirection { AlongRows, AlongColumns };

// Erosion or dilation with a window of radius r along one direction, clipped at the mask's edge
// (erosion never eats in from the edge, dilation never reaches past it).
ByteMask morph_1d(const ByteMask& mask, size_t radius, bool erode, MorphDirection direction);

// Dilation (or erosion) along rows, then along columns: a (2r + 1) square.
ByteMask morph_square(const ByteMask& mask, size_t radius, bool erode);

struct Components {
  std::vector<uint32_t> labels;  // one per cell, 0 for clear cells, components numbered from 1
  std::vector<PixelRect> boxes;  // box i belongs to label i + 1
  std::vector<uint64_t> counts;  // cells of label i + 1
};

// 4-connected components, numbered in the row-order scan order of their first cell.
Components label_components(const ByteMask& mask);

// A run of set cells [start, end) in one row, and the label of its component.
struct LabelledRun {
  uint32_t start;
  uint32_t end;
  uint32_t row;
  uint32_t label;
};

// The same components as runs, row by row; for callers that need no per-cell label array.
struct ComponentRuns {
  std::vector<LabelledRun> runs;  // in row order
  std::vector<PixelRect> boxes;   // box i belongs to label i + 1
  std::vector<uint64_t> counts;
};
ComponentRuns label_component_runs(const ByteMask& mask);

}  // namespace qc
