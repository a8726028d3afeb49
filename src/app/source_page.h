// One readable source page after detection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "detect/panel.h"
#include "ocr/ocr_word.h"

namespace qc {

struct SourcePage {
  std::filesystem::path path;  // the page-image file
  std::vector<Panel> panels;   // in reading order; never empty
  std::vector<OcrWord> words;  // empty when the text layer is off
  uint32_t width = 0;          // of the decoded page image
  uint32_t height = 0;
};

}  // namespace qc
