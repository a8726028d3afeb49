/*
 * Gathers per-page panel data into one list for the size rule, and reduces the pages to totals and
 * page indices with plain linear scans that leave them unchanged.
 */
#include "app/source_page.h"

#include <algorithm>

#include "detect/size_outliers.h"

namespace qc {

void flag_size_outliers(std::vector<SourcePage>& pages) {
  std::vector<PanelsOnPage> views;
  views.reserve(pages.size());
  for (SourcePage& page : pages) views.push_back({page.panels, page.width, page.height});
  // The argument's element type selects the overload for views, so this is no recursion; one call
  // covers all the pages together.
  flag_size_outliers(views);
}

size_t count_doubtful_panels(const std::vector<SourcePage>& pages) {
  size_t n = 0;
  for (const SourcePage& page : pages)
    n += static_cast<size_t>(std::count_if(page.panels.begin(), page.panels.end(),
                                           [](const Panel& p) { return p.doubtful(); }));
  return n;
}

std::vector<size_t> find_doubtful_pages(const std::vector<SourcePage>& pages) {
  std::vector<size_t> indices;
  // any_of stops at the first doubtful panel, so a page with several is still listed once.
  for (size_t i = 0; i < pages.size(); ++i)
    if (std::any_of(pages[i].panels.begin(), pages[i].panels.end(),
                    [](const Panel& p) { return p.doubtful(); }))
      indices.push_back(i);
  return indices;
}

size_t count_panels(const std::vector<SourcePage>& pages) {
  size_t n = 0;
  for (const SourcePage& page : pages) n += page.panels.size();
  return n;
}

size_t count_words(const std::vector<SourcePage>& pages) {
  size_t n = 0;
  for (const SourcePage& page : pages) n += page.words.size();
  return n;
}

}  // namespace qc
