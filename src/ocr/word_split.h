// Clean-up of one recognised word for the text layer.
//
// A word as Tesseract reports it ("and/or", "WHAT?!", "well--known") is cut at slashes, double
// hyphens, em dashes and ellipses; each piece loses the punctuation at its ends, pieces without a
// letter are dropped, all-capital pieces are lower-cased (lettering is mostly capitals, and a
// dictionary looks words up in lower case), and each piece gets its share of the word's box.
// Tall, narrow pieces (vertical writing) become one box per character.
#pragma once

#include <string_view>
#include <vector>

#include "ocr/ocr_word.h"

namespace qc {

// The text-layer words of one word with the box x, y, w, h (any pixel unit; the results use the
// same one). Pieces come in text order; every result text is non-empty. The list may be empty.
std::vector<OcrWord> split_ocr_word(std::string_view text, float x, float y, float w, float h);

// A piece more than 1.5 times as high as wide, of several characters, as one word per character
// from top to bottom, each a k-th of the height; any other piece unchanged.
std::vector<OcrWord> split_tall_word(OcrWord word);

}  // namespace qc
