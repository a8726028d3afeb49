// One readable source page after detection, and what the run reads off all of them.
#pragma once

#include <cstddef>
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

// The size rule of detect/size_outliers.h over the pages of the book.
void flag_size_outliers(std::vector<SourcePage>& pages);

size_t count_doubtful_panels(const std::vector<SourcePage>& pages);
// Indices, ascending, of the pages with at least one doubtful panel.
std::vector<size_t> find_doubtful_pages(const std::vector<SourcePage>& pages);

size_t count_panels(const std::vector<SourcePage>& pages);
size_t count_words(const std::vector<SourcePage>& pages);

}  // namespace qc
