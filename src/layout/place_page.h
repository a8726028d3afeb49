// Placing the strips of one output page: common enlargement, centring, rounding, rtl order.
#pragma once

#include <vector>

#include "layout/layout.h"

namespace qc {

// Places the strips packed for one output page: one common enlargement (at most max_upscale),
// the stack centred vertically, each strip centred horizontally, rounded to whole pixels.
// `avail_w`/`avail_h` are the area inside the margins. REQUIRES: strips not empty.
OutputPage layout_output_page(std::vector<LayoutRowCandidate> strips,
                              const LayoutSettings& settings, float avail_w, float avail_h);

}  // namespace qc
