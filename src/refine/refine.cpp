#include "refine/refine.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/float_cast.h"
#include "detect/detect.h"
#include "detect/page_masks.h"
#include "detect/page_prep.h"
#include "detect/panel_filters.h"
#include "detect/reading_order.h"

namespace qc {
namespace {

constexpr float kMaxGridSide = 2400.0f;    // bounds the cost of the gutter search
constexpr int kBackgroundBelowPaper = 45;  // grey this close under the paper is still paper
constexpr int kInkPercentOfPaper = 45;     // ink is at most this share of the paper's grey...
constexpr int kDarkestInk = 110;           // ...and never lighter than this
constexpr float kEdgeBandShare = 0.01f;    // of the shorter page side: the sliver test's band
constexpr uint32_t kSliverElongation = 6;  // longer than this many widths: a sliver
constexpr float kMergeReachShare = 0.03f;  // of the longer page side: farthest merge gap
constexpr float kShapeCovered = 0.5f;

bool any_doubtful(const std::vector<Panel>& panels) {
  return std::any_of(panels.begin(), panels.end(), [](const Panel& p) { return p.doubtful(); });
}

// A tiny panel is kept to be merged unless it is a long thin strip touching the page's edge band.
bool is_fragment(const Panel& p, uint32_t page_w, uint32_t page_h, uint32_t edge) {
  const bool inside =
      p.x > edge && p.y > edge && p.x + edge + p.w < page_w && p.y + edge + p.h < page_h;
  return inside || std::max(p.w, p.h) <= kSliverElongation * std::min(p.w, p.h);
}

// The panel's area on the grid: its shape sampled at each cell's centre, or all set.
RegionMask panel_region_mask(const Panel& p, const RefineGrid& grid) {
  const float s = grid.scale;
  RegionMask mask;
  mask.x = std::min(saturating_cast<size_t>(static_cast<float>(p.x) * s), grid.width - 1);
  mask.y = std::min(saturating_cast<size_t>(static_cast<float>(p.y) * s), grid.height - 1);
  mask.width = std::clamp<size_t>(saturating_cast<size_t>(static_cast<float>(p.w) * s), 1,
                                  grid.width - mask.x);
  mask.height = std::clamp<size_t>(saturating_cast<size_t>(static_cast<float>(p.h) * s), 1,
                                   grid.height - mask.y);
  mask.data.assign(mask.width * mask.height, 1);
  if (!p.shape) return mask;
  std::vector<float> coverage(mask.width);
  for (size_t c = 0; c < mask.width; ++c) coverage[c] = (static_cast<float>(mask.x + c) + 0.5f) / s;
  const ShapeMaskRows rows(*p.shape, coverage);
  for (size_t r = 0; r < mask.height; ++r) {
    rows.sample((static_cast<float>(mask.y + r) + 0.5f) / s, coverage);
    for (size_t c = 0; c < mask.width; ++c)
      mask.data[r * mask.width + c] = coverage[c] > kShapeCovered ? 1 : 0;
  }
  return mask;
}

void add_recheck_mark(Panel& p) {
  if (!p.has_flag(PanelFlag::RecheckedInSecondRound))
    p.flags.push_back(PanelFlag::RecheckedInSecondRound);
}

// A searched panel that did not split: the doubts the search answers are withdrawn.
void confirm_panel(Panel& p) {
  for (PanelFlag answered : {PanelFlag::GutterLikeLine, PanelFlag::BiggerThanUsual}) {
    if (!p.has_flag(answered)) continue;
    std::erase(p.flags, answered);
    p.confidence = flags_confidence(p.flags);
    add_recheck_mark(p);
  }
}

// Gap between two rectangles: 0 when they overlap or touch.
float rect_distance(const Panel& a, const Panel& b) {
  auto gap = [](uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size) {
    const int64_t before = int64_t{a_start} - int64_t{uint32_t(b_start + b_size)};
    const int64_t after = int64_t{b_start} - int64_t{uint32_t(a_start + a_size)};
    return std::max<int64_t>(std::max(before, after), 0);
  };
  const int64_t gx = gap(a.x, a.w, b.x, b.w);
  const int64_t gy = gap(a.y, a.h, b.y, b.h);
  return std::sqrt(static_cast<float>(gx * gx + gy * gy));
}

// Grows `target` to take in `fragment`'s rectangle; the result is a plain rectangle.
void absorb(Panel& target, const Panel& fragment) {
  const uint32_t left = std::min(target.x, fragment.x);
  const uint32_t top = std::min(target.y, fragment.y);
  const uint32_t right = std::max(target.x + target.w, fragment.x + fragment.w);
  const uint32_t bottom = std::max(target.y + target.h, fragment.y + fragment.h);
  target.x = left;
  target.y = top;
  target.w = right - left;
  target.h = bottom - top;
  target.shape.reset();
  add_recheck_mark(target);
}

// Merges each fragment into the nearest panel within `reach`, or keeps it as a panel of its own.
size_t merge_fragments(std::vector<Panel>& panels, std::vector<Panel> fragments, float reach) {
  size_t merged = 0;
  for (Panel& fragment : fragments) {
    Panel* target = nullptr;
    float nearest = 0.0f;
    for (Panel& p : panels) {
      const float distance = rect_distance(p, fragment);
      if (distance <= reach && (!target || distance < nearest)) {
        target = &p;
        nearest = distance;
      }
    }
    if (!target) {
      panels.push_back(std::move(fragment));
      continue;
    }
    absorb(*target, fragment);
    ++merged;
  }
  return merged;
}

struct PageFrame {
  uint32_t width;
  uint32_t height;
  int64_t pad;
  uint32_t edge;
  float merge_reach;
};

PageFrame page_frame(const Image& page, float pad_fraction) {
  const uint32_t shorter = std::min(page.width, page.height);
  const uint32_t longer = std::max(page.width, page.height);
  return {page.width, page.height, panel_pad(page.width, page.height, pad_fraction),
          saturating_cast<uint32_t>(kEdgeBandShare * static_cast<float>(shorter)),
          kMergeReachShare * static_cast<float>(longer)};
}

// Searches one doubtful panel; appends its pieces, or the confirmed panel, to `out`.
void search_panel(Panel panel, const RefineGrid& grid, const PageFrame& frame,
                  std::vector<Panel>& out, RefineResult& counts) {
  std::vector<RegionMask> leaves;
  split_mask_recursive(grid, panel_region_mask(panel, grid), 0, leaves);
  if (leaves.size() < 2) {
    confirm_panel(panel);
    out.push_back(std::move(panel));
    return;
  }
  for (const RegionMask& leaf : leaves)
    out.push_back(leaf_to_panel(leaf, grid, frame.width, frame.height, frame.pad));
  ++counts.panels_split;
  counts.pieces += leaves.size();
}

}  // namespace

RefineGrid build_refine_grid(const Image& page) {
  const float scale =
      std::min(1.0f, kMaxGridSide / static_cast<float>(std::max(page.width, page.height)));
  uint32_t w = page.width;
  uint32_t h = page.height;
  if (scale < 1.0f) {
    // A page hundreds of times longer than wide would round its short side to nothing.
    w = std::max(1u, saturating_cast<uint32_t>(static_cast<float>(page.width) * scale));
    h = std::max(1u, saturating_cast<uint32_t>(static_cast<float>(page.height) * scale));
  }
  Image storage;
  const Image& grey = grey_at_size(page, w, h, storage);
  const int paper = paper_level(grey);
  const int darkest = std::min(paper * kInkPercentOfPaper / 100, kDarkestInk);
  RefineGrid grid;
  grid.width = grey.width;
  grid.height = grey.height;
  grid.scale = scale;
  grid.background.resize(grey.pixels.size());
  grid.ink.resize(grey.pixels.size());
  const uint8_t* __restrict in = grey.pixels.data();
  uint8_t* __restrict background = grid.background.data();
  uint8_t* __restrict ink = grid.ink.data();
  const int min_background = paper - kBackgroundBelowPaper;
  for (size_t i = 0; i < grey.pixels.size(); ++i) {
    background[i] = in[i] >= min_background;
    ink[i] = in[i] <= darkest;
  }
  return grid;
}

Panel leaf_to_panel(const RegionMask& leaf, const RefineGrid& grid, uint32_t page_w,
                    uint32_t page_h, int64_t pad) {
  const float inv = 1.0f / grid.scale;
  const float left = static_cast<float>(leaf.x) * inv;
  const float top = static_cast<float>(leaf.y) * inv;
  const PageEdges box{left, top, static_cast<float>(leaf.x + leaf.width) * inv,
                      static_cast<float>(leaf.y + leaf.height) * inv};
  const PixelRect rect = padded_panel_rect(box, pad, page_w, page_h);
  Panel panel;
  panel.shape = panel_outline(leaf, left, top, inv, inv);
  panel.x = rect.x;
  panel.y = rect.y;
  panel.w = rect.w;
  panel.h = rect.h;
  panel.flags = {PanelFlag::RecheckedInSecondRound};
  panel.confidence = 1.0f;
  return panel;
}

RefineResult refine_page(const Image& page, std::vector<Panel> panels, bool rtl,
                         float pad_fraction) {
  RefineResult result;
  // An empty page cannot be searched; detection never hands one over.
  if (!any_doubtful(panels) || page.width == 0 || page.height == 0) {
    result.panels = std::move(panels);
    return result;
  }
  const RefineGrid grid = build_refine_grid(page);
  const PageFrame frame = page_frame(page, pad_fraction);
  std::vector<Panel> kept;
  std::vector<Panel> fragments;
  for (Panel& panel : panels) {
    if (!panel.doubtful()) {
      kept.push_back(std::move(panel));
    } else if (panel.has_flag(PanelFlag::TinyOrSliver)) {
      if (is_fragment(panel, frame.width, frame.height, frame.edge))
        fragments.push_back(std::move(panel));
      else
        ++result.slivers_dropped;
    } else {
      search_panel(std::move(panel), grid, frame, kept, result);
    }
  }
  result.fragments_merged = merge_fragments(kept, std::move(fragments), frame.merge_reach);
  // Dropping slivers can leave nothing; a page keeps at least one panel, as detection gives it.
  if (kept.empty()) kept = whole_page(page.width, page.height);
  result.panels = order_panels(std::move(kept), rtl);
  return result;
}

}  // namespace qc
