// The book-wide view on panel sizes.
//
// flag_size_outliers compares each panel's share of its page with the median share over all
// panels of all pages, and flags the panels on multi-panel pages that are much larger than that
// median, so that the second round looks at them again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/panel.h"

namespace qc {

// One page as the rule sees it: its panels (borrowed, in reading order) and the size of the page
// image they were found on.
struct PanelsOnPage {
  std::span<Panel> panels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Every panel's area over its page's area, in page order and, within a page, panel order.
std::vector<float> collect_panel_area_fractions(std::span<const PanelsOnPage> pages);

// Appends "much bigger than usual" (share above 2.5 x the median) or "bigger than usual" (above
// 1.5 x) to panels of pages with two or more panels, multiplying their confidence accordingly.
void flag_size_outliers(std::span<const PanelsOnPage> pages);

}  // namespace qc
