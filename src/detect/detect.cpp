#include "detect/detect.h"

#include <algorithm>
#include <new>
#include <span>

#include "detect/hull.h"
#include "detect/page_masks.h"
#include "detect/page_prep.h"
#include "detect/panel_filters.h"
#include "detect/reading_order.h"
#include "detect/region_cut.h"

namespace qc {
namespace {

constexpr uint32_t kMinPageSide = 32;      // smaller pages are one panel
// paper_level needs a band of two pixels on each side of the shorter work side.
constexpr uint32_t kMinWorkSide = 4;
constexpr size_t kThickRadius = 1;
constexpr size_t kCoreRadius = 3;          // erosion that parts panels touching through strokes
constexpr uint32_t kRegionGrow = 3;
constexpr float kMinRegionShare = 0.01f;   // regions whose grown box is at most this are skipped

}  // namespace

std::vector<Panel> whole_page(uint32_t w, uint32_t h) {
  Panel p;
  p.w = w;
  p.h = h;
  std::vector<Panel> out;
  out.push_back(std::move(p));
  return out;
}

namespace {

struct Region {
  uint32_t x0, y0, x1, y1;
};

// One core component's cells (its `runs`) over the region's box, grown back and clipped to the
// foreground.
ByteMask region_mask(std::span<const LabelledRun> runs, const Region& r, const ByteMask& fg) {
  const size_t bw = r.x1 - r.x0;
  const size_t bh = r.y1 - r.y0;
  ByteMask m(bw, bh);
  for (const LabelledRun& run : runs)
    std::fill_n(m.data.data() + (run.row - r.y0) * bw + (run.start - r.x0), run.end - run.start, 1);
  m = morph_square(m, kCoreRadius, false);
  for (size_t row = 0; row < bh; ++row) {
    const uint8_t* f = fg.data.data() + (r.y0 + row) * fg.width + r.x0;
    uint8_t* dst = m.data.data() + row * bw;
    for (size_t c = 0; c < bw; ++c) dst[c] &= f[c];
  }
  return m;
}

// The core's runs grouped by label, in label order, each group in row order.
std::vector<std::vector<LabelledRun>> runs_by_label(const ComponentRuns& core) {
  std::vector<std::vector<LabelledRun>> groups(core.boxes.size());
  for (const LabelledRun& r : core.runs) groups[r.label - 1].push_back(r);
  return groups;
}

// Every candidate of the page, in region label order and, within a region, in cut order.
std::vector<PanelCandidate> page_candidates(const ByteMask& fg, uint32_t w, uint32_t h,
                                            const CutParams& cut) {
  const ComponentRuns core = label_component_runs(morph_square(fg, kCoreRadius, true));
  const std::vector<std::vector<LabelledRun>> groups = runs_by_label(core);
  const float min_region = kMinRegionShare * static_cast<float>(uint64_t{w} * h);
  std::vector<PanelCandidate> candidates;
  std::vector<PixelRect> pieces;
  for (size_t k = 0; k < core.boxes.size(); ++k) {
    const PixelRect& b = core.boxes[k];
    const Region r{b.x > kRegionGrow ? b.x - kRegionGrow : 0,
                   b.y > kRegionGrow ? b.y - kRegionGrow : 0,
                   std::min(b.x + b.w + kRegionGrow, w), std::min(b.y + b.h + kRegionGrow, h)};
    if (!(static_cast<float>(uint64_t{r.x1 - r.x0} * (r.y1 - r.y0)) > min_region)) continue;
    const ByteMask mask = region_mask(groups[k], r, fg);
    pieces.clear();
    xy_cut_split(mask, {0, 0, r.x1 - r.x0, r.y1 - r.y0}, cut.split_coverage, cut.min_column_band,
                 cut.min_row_band, 0, pieces);
    const bool split = pieces.size() >= 2;
    for (const PixelRect& piece : pieces)
      candidates.push_back(piece_to_candidate(mask, piece, r.x0, r.y0, split));
  }
  return candidates;
}

std::vector<PixelRect> candidate_boxes(const std::vector<PanelCandidate>& candidates) {
  std::vector<PixelRect> boxes;
  boxes.reserve(candidates.size());
  for (const PanelCandidate& c : candidates) boxes.push_back(raw_panel_rect(c));
  return boxes;
}

std::vector<Panel> find_panels(const Image& page, const DetectSettings& settings) {
  const uint32_t w0 = page.width;
  const uint32_t h0 = page.height;

  const WorkSize size = work_copy_size(w0, h0);
  const uint32_t w = size.width;
  const uint32_t h = size.height;
  if (std::min(w, h) < kMinWorkSide) return whole_page(w0, h0);
  const float sx = size.sx;
  const float sy = size.sy;
  Image storage;
  const Image& work = grey_at_size(page, w, h, storage);

  const uint8_t paper = paper_level(work);
  const ByteMask thick =
      morph_square(mask_differs_from_background(work, paper, settings.threshold), kThickRadius,
                   false);
  const ByteMask paper_like = mask_near_value(work, paper);
  storage = Image{};

  std::vector<PanelCandidate> candidates =
      page_candidates(foreground_mask(thick), w, h, cut_params(w, h, settings.split_coverage));
  retain_large_candidates(candidates, min_candidate_area(w, h, settings.min_panel_area), w, h);
  drop_candidates_inside_larger_box(candidates, candidate_boxes(candidates));
  candidates = order_raw_panels(std::move(candidates), settings.rtl);

  const FinishContext context{sx, sy, panel_pad(w0, h0, settings.pad_fraction), w0, h0,
                              &settings, &thick, &paper_like, w, h};
  std::vector<Panel> panels;
  finish_panels(candidates, context, panels);
  if (panels.empty()) return whole_page(w0, h0);
  return panels;
}

}  // namespace

std::vector<Panel> detect_panels(const Image& page, const DetectSettings& settings) {
  if (page.width < kMinPageSide || page.height < kMinPageSide)
    return whole_page(page.width, page.height);
  try {
    return find_panels(page, settings);
  } catch (const std::bad_alloc&) {
    // Detection has no error result; a page too large to analyse is read as one panel.
    return whole_page(page.width, page.height);
  }
}

}  // namespace qc
