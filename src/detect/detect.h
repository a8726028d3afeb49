// Panel detection of one decoded source page.
//
// detect_panels turns a page image into its panels, in reading order, with rectangles in source
// pixels, doubt flags, confidence and, for clearly non-rectangular panels, a shape mask. It never
// fails and never returns an empty list: a page where nothing is found (or too large to analyse in
// memory) is one whole-page panel.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/panel.h"
#include "image/image.h"

namespace qc {

struct DetectSettings {
  float split_coverage = 0.35f;  // a row/column covering at most this share of a region is a gap
  float min_panel_area = 0.01f;  // smallest panel, as a share of the page area
  float pad_fraction = 0.004f;   // margin around each panel, as a share of the shorter page side
  uint8_t threshold = 48;        // grey difference from the paper that counts as ink
  bool outline_allowed = true;   // panels may keep a shape mask (false under --rect-crop)
  bool rtl = false;              // right-to-left reading order
};

// The panel list of a page on which no panel is found: one plain panel covering the whole page.
std::vector<Panel> whole_page(uint32_t w, uint32_t h);

// Any pixel layout. Safe to call for several pages at once on different threads.
std::vector<Panel> detect_panels(const Image& page, const DetectSettings& settings);

}  // namespace qc
