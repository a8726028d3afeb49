// Turning a piece of a cut region into a panel candidate: the piece's pixels, thickened by one,
// are counted and replaced by the filled convex hull of the pixel squares they cover.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/panel.h"
#include "image/pixel_rect.h"

namespace qc {

struct HullPoint {
  int64_t x = 0;
  int64_t y = 0;
  friend bool operator==(const HullPoint&, const HullPoint&) = default;
};

// Corners of the convex polygon around the set cells' pixel squares (monotone chain order,
// collinear points dropped). Fewer than 3 points only for an empty mask.
std::vector<HullPoint> convex_hull_of_cells(const ByteMask& mask);

// Sets the cells whose centre lies in the polygon, its boundary included.
ByteMask rasterize_hull(const std::vector<HullPoint>& hull, size_t width, size_t height);

// The candidate for `piece` (in region-mask coordinates) of a region whose box starts at work
// pixel (x0, y0); `split` tells whether the region's cut gave two or more pieces.
PanelCandidate piece_to_candidate(const ByteMask& region, const PixelRect& piece, uint32_t x0,
                                  uint32_t y0, bool split);

}  // namespace qc
