// The second detection round for one source page.
//
// refine_page takes a page's panels in reading order and settles the doubtful ones (confidence
// below 0.6) with a closer look at the page: tiny panels are merged into their nearest neighbour,
// or dropped when they are slivers along the page's edge; other doubtful panels are searched for
// tilted gutters and replaced by their pieces when they split, or confirmed when they do not.
// Confident panels pass through unchanged. It never fails, and calls share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/panel.h"
#include "image/image.h"
#include "refine/gutter_cut.h"

namespace qc {

struct RefineResult {
  std::vector<Panel> panels;    // the page's new list, in reading order
  size_t panels_split = 0;      // doubtful panels replaced by two or more pieces
  size_t pieces = 0;            // the pieces those panels became
  size_t fragments_merged = 0;  // tiny panels merged into a neighbour
  size_t slivers_dropped = 0;   // thin tiny panels dropped at the page's edge
};

// `page` is the decoded source page (any layout), read only.
RefineResult refine_page(const Image& page, std::vector<Panel> panels, bool rtl,
                         float pad_fraction);

// The page-wide grid of the second round: the page's grey copy scaled so that its longer side is
// at most 2400 cells, with its paper-like and ink cells.
RefineGrid build_refine_grid(const Image& page);

// One piece of a split panel as a panel in source pixels: the leaf's box padded by `pad` and
// clipped to the page (page_w x page_h), with a shape when its cells fill less than 97% of the box.
Panel leaf_to_panel(const RegionMask& leaf, const RefineGrid& grid, uint32_t page_w,
                    uint32_t page_h, int64_t pad);

}  // namespace qc
