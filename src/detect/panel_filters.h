// The end of detection: dropping candidates that are too small, too thin or mostly inside a larger
// one, and finishing the rest into Panels in source pixels with their shapes, doubt flags and
// confidence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "detect/detect.h"
#include "detect/panel.h"
#include "image/pixel_rect.h"

namespace qc {

// Smallest candidate box area kept: the work area times `min_panel_area`, truncated.
uint64_t min_candidate_area(uint32_t work_w, uint32_t work_h, float min_panel_area);

// Keeps the candidates with a box of at least `min_area` cells and at least 3% of the work size
// along each side.
void retain_large_candidates(std::vector<PanelCandidate>& candidates, uint64_t min_area,
                             uint32_t work_w, uint32_t work_h);

// Drops each candidate of which some strictly larger box of `boxes` covers at least 80%.
void drop_candidates_inside_larger_box(std::vector<PanelCandidate>& candidates,
                                       const std::vector<PixelRect>& boxes);

// Margin around every panel, in source pixels.
int64_t panel_pad(uint32_t page_w, uint32_t page_h, float pad_fraction);

// A panel's box in source pixels, before it is padded: edges as fractional page positions.
struct PageEdges {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// The box widened to whole pixels (left and top down, right and bottom up), grown by `pad` on
// each side and clipped to the page (page_w x page_h).
PixelRect padded_panel_rect(const PageEdges& box, int64_t pad, uint32_t page_w, uint32_t page_h);

// The outline a panel keeps: its cells placed on the page when they fill less than 97% of their
// box, none (the panel is its rectangle) when they fill more.
std::optional<ShapeMask> panel_outline(const ByteMask& cells, float origin_x, float origin_y,
                                       float cell_w, float cell_h);

// Everything finish_panels needs to know about the page.
struct FinishContext {
  float sx = 1.0f;  // source pixels per work pixel
  float sy = 1.0f;
  int64_t pad = 0;
  uint32_t page_w = 0;  // source size
  uint32_t page_h = 0;
  const DetectSettings* settings = nullptr;
  const ByteMask* thick_ink = nullptr;   // over the work copy
  const ByteMask* paper_like = nullptr;  // over the work copy
  uint32_t work_w = 0;
  uint32_t work_h = 0;
};

// Appends one Panel per candidate, in order.
void finish_panels(const std::vector<PanelCandidate>& candidates, const FinishContext& page,
                   std::vector<Panel>& out);

// The doubt flags of a candidate, in ascending code order.
std::vector<PanelFlag> panel_doubt_reasons(const PanelCandidate& candidate,
                                           const ByteMask& thick_ink, const ByteMask& paper_like,
                                           uint32_t work_w, uint32_t work_h);

// Per line of one direction of a candidate's box: hull cells (n), of which inked (m) and
// paper-like (o).
struct LineStats {
  std::vector<uint64_t> n;
  std::vector<uint64_t> m;
  std::vector<uint64_t> o;
};

// Which lines are blank: mostly hull (at least 60% of the line length) and nearly all paper.
std::vector<bool> gutter_row_flags(const std::vector<uint64_t>& n, const std::vector<uint64_t>& o,
                                   size_t line_length);

// Longest run of blank lines that still looks like a gutter inside a panel: 2% of the work height.
size_t longest_gutter_run(uint32_t work_h);

// Whether a short run of blank lines (at most `longest_run`), starting in the middle 80% of the
// lines, has an inked line among the four before it and among the four from its end on.
bool has_gutter_like_line(size_t longest_run, const LineStats& lines, size_t line_length);

// Whether a hull cell in columns col-2..col+2 of row row+dy is set in the thick-ink mask.
bool outline_pixel_near_ink(size_t col, size_t row, int dy, const PanelCandidate& candidate,
                            const ByteMask& thick_ink);

}  // namespace qc
