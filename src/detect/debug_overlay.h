// The debug image of one source page: what detection found, drawn over the page.
//
// Every panel gets a coloured outline (along its rectangle, or along its shape mask for a shaped
// panel) and a round badge with its number in reading order; a doubtful panel's number carries a
// question mark. A pure function: safe to call for several pages at once.
#pragma once

#include <span>

#include "detect/panel.h"
#include "image/image.h"

namespace qc {

// An RGB copy of `page` (any layout, same size) with the panels drawn on it, in list order, each
// clipped to the image.
Image draw_debug_overlay(const Image& page, std::span<const Panel> panels);

}  // namespace qc
