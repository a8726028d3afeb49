// The book-wide view on panel sizes, and the panel counts the run prints.
//
// flag_size_outliers compares each panel's share of its page with the median share over all
// panels of all pages, and flags the panels on multi-panel pages that are much larger than that
// median, so that the second round looks at them again.
#pragma once

#include <cstddef>
#include <vector>

#include "app/source_page.h"

namespace qc {

// Every panel's area over its page's area, in page order and, within a page, panel order.
std::vector<float> collect_panel_area_fractions(const std::vector<SourcePage>& pages);

// Appends "much bigger than usual" (share above 2.5 x the median) or "bigger than usual" (above
// 1.5 x) to panels of pages with two or more panels, multiplying their confidence accordingly.
void flag_size_outliers(std::vector<SourcePage>& pages);

size_t count_doubtful_panels(const std::vector<SourcePage>& pages);
// Indices, ascending, of the pages with at least one doubtful panel.
std::vector<size_t> find_doubtful_pages(const std::vector<SourcePage>& pages);

size_t count_panels(const std::vector<SourcePage>& pages);
size_t count_words(const std::vector<SourcePage>& pages);

}  // namespace qc
