// Carrying recognised words from source pages onto an output page, for the PDF text layer.
//
// A word belongs to each panel placed on the page whose crop holds the word's centre (and, for a
// shaped panel, whose shape covers it by more than half); its box follows the panel's crop, scale
// and quarter turn.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detect/panel.h"
#include "layout/layout.h"
#include "ocr/ocr_word.h"

namespace qc {

// One word of an output page's text layer, in output pixels (y down). Not turned: the box spans
// x .. x + w and y - h .. y, so (x, y) is where the baseline starts. Turned (the panel is shown
// turned clockwise): the box spans x .. x + h and y .. y + w, and the word runs down from (x, y).
struct PlacedWord {
  std::string text;
  float x = 0;
  float y = 0;
  float w = 0;  // along the text direction
  float h = 0;  // across it
  bool rotated = false;
  friend bool operator==(const PlacedWord&, const PlacedWord&) = default;
};

// The placed words of one output page, placement by placement, each placement's words in the
// order of its source page's list. A word inside two overlapping crops is placed for each.
// REQUIRES: every placement's page indexes `words` and `masks`, and its panel indexes that
// page's masks.
std::vector<PlacedWord> place_words(const OutputPage& page,
                                    std::span<const std::vector<OcrWord>> words,
                                    std::span<const PanelMasks> masks);

// place_words for each output page in order.
std::vector<std::vector<PlacedWord>> collect_placed_words(
    std::span<const OutputPage> pages, std::span<const std::vector<OcrWord>> words,
    std::span<const PanelMasks> masks);

}  // namespace qc
