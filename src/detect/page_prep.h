// Preparing a page for panel detection: the size of its downscaled grey work copy, the copy, and the
// foreground mask (ink and the areas it encloses, without the gutters).
#pragma once

#include <cstdint>

#include "detect/panel.h"
#include "image/image.h"

namespace qc {

// The work copy's size and the source pixels per work pixel.
struct WorkSize {
  uint32_t width = 0;
  uint32_t height = 0;
  float sx = 1.0f;
  float sy = 1.0f;
};

// Pages whose longer side exceeds this are downscaled to it.
inline constexpr uint32_t kMaxWorkSide = 1200;

WorkSize work_copy_size(uint32_t page_w, uint32_t page_h);

// The page in grey at width x height, shrunk with the triangle filter when it is larger. A grey
// page of that size is the page itself, read in place; anything else is made in `storage`, with
// no more than one full-size copy alive at a time.
const Image& grey_at_size(const Image& page, uint32_t width, uint32_t height, Image& storage);

// The thick-ink mask plus every non-ink area that neither reaches the edge nor is thin and long.
ByteMask foreground_mask(const ByteMask& thick_ink);

}  // namespace qc
