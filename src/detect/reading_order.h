// Reading order of the panels of one page: top band before lower band, and within a band column by
// column, left to right or (rtl) right to left. Generic over the item: callers say how to get an
// item's rectangle. The result is always a permutation of the input.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "detect/panel.h"
#include "image/pixel_rect.h"

namespace qc {

// The reading order of the rectangles, as indices into `rects`.
std::vector<size_t> reading_order(std::span<const PixelRect> rects, bool rtl);

// Puts the items into reading order; `key(item)` gives an item's PixelRect.
template <class T, class Key>
std::vector<T> order_by_reading(std::vector<T> items, Key key, bool rtl) {
  if (items.size() < 2) return items;
  std::vector<PixelRect> rects;
  rects.reserve(items.size());
  for (const T& item : items) rects.push_back(key(item));
  std::vector<T> ordered;
  ordered.reserve(items.size());
  for (size_t i : reading_order(rects, rtl)) ordered.push_back(std::move(items[i]));
  return ordered;
}

inline PixelRect raw_panel_rect(const PanelCandidate& c) { return {c.x, c.y, c.w, c.h}; }

inline std::vector<PanelCandidate> order_raw_panels(std::vector<PanelCandidate> candidates,
                                                    bool rtl) {
  return order_by_reading(std::move(candidates), raw_panel_rect, rtl);
}

inline std::vector<Panel> order_panels(std::vector<Panel> panels, bool rtl) {
  return order_by_reading(std::move(panels), [](const Panel& p) { return p.rect(); }, rtl);
}

}  // namespace qc
