// Reading Tesseract's tab-separated word table into the words worth a place in the text layer.
//
// Used by run_ocr_page; kept apart so that the filters can be tried on hand-written tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace qc {

// One kept row of the table; the box is in pixels of the image Tesseract read.
struct TsvWord {
  std::string text;  // trimmed of white space
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  uint32_t block = 0;
  uint32_t paragraph = 0;
  uint32_t line = 0;
};

// The word rows of `table` (Tesseract's "tsv" output, header line first) that are confident,
// mostly letters, and dark lettering on a light ground in `grey`, the 8-bit grey image that
// Tesseract read. Malformed rows are skipped, unreadable numbers read as 0.
std::vector<TsvWord> read_word_table(std::string_view table, const Image& grey);

// Joins words hyphenated at a line end ("some-" then "thing" on the next line of the same
// paragraph): both take the joined text and keep their own boxes.
void join_hyphenated_words(std::vector<TsvWord>& words);

}  // namespace qc
