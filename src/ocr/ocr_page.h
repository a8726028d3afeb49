// Word recognition of one source page through the outside program `tesseract`.
//
// The page goes to Tesseract as a grey PNG through a pipe, enlarged so that it is about 2,800
// pixels high (at most threefold) and declared at 300 pixels per inch; the word table that comes back is filtered, hyphenated words
// are joined and every word is cleaned up and split for the text layer. Safe to call from several
// threads at once: each call runs its own Tesseract process, limited to one thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "image/image.h"
#include "ocr/ocr_word.h"

namespace qc {

// The words of `image` (any pixel layout) in its own pixels, in Tesseract's order. `code` is the
// Tesseract language code, or several joined by "+". `program` is the Tesseract to run, found on
// the search path unless it holds a "/".
Result<std::vector<OcrWord>> run_ocr_page(const Image& image, std::string_view code,
                                          const std::string& program = "tesseract");

// The steps of run_ocr_page, for measuring them apart.
//
// How much a page `height` pixels high is enlarged for Tesseract: 2800 / height, from 1 to 3.
float ocr_enlargement(uint32_t height);
// The grey page at that enlargement: `storage`, or the page itself when it is grey already and is
// not enlarged.
const Image& ocr_working_image(const Image& page, float enlargement, Image& storage);
// The PNG handed to Tesseract: the working image in grey, with its resolution declared.
Result<std::vector<uint8_t>> ocr_png(const Image& working);
// Tesseract's command line for the language code.
std::vector<std::string> tesseract_ocr_args(std::string_view code);
// The words of Tesseract's word table for the working image, in page pixels.
std::vector<OcrWord> ocr_words_of_table(std::string_view table, const Image& working, float enlargement);

}  // namespace qc
