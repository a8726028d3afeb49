#include "ocr/ocr_page.h"

#include <algorithm>
#include <iterator>

#include "base/float_cast.h"
#include "base/unicode.h"
#include "image/encode.h"
#include "image/image.h"
#include "image/resize.h"
#include "ocr/tesseract_process.h"
#include "ocr/word_split.h"
#include "ocr/word_table.h"

namespace qc {
namespace {

// Tesseract reads lettering best at about this page height; smaller pages are enlarged, by at most
// kMaxEnlargement, since more only blurs.
constexpr float kTargetHeight = 2800.0f;
constexpr float kMaxEnlargement = 3.0f;

// Tesseract's layout analysis starts from the image's resolution. Without one declared it estimates
// one from what it finds, and on busy art (hatching, screentone, star fields) the estimate comes
// out low and the analysis takes up to several times as long, for no more words. One fixed value
// serves every page: on busy pages it was as fast as the resolution of the page printed at its
// print height where that is lower, and faster where that is higher, and lettered pages read the
// same words with either.
constexpr float kWorkingPixelsPerInch = 300.0f;

}  // namespace

float ocr_enlargement(uint32_t height) {
  return std::min(kMaxEnlargement, std::max(1.0f, kTargetHeight / static_cast<float>(height)));
}

const Image& ocr_working_image(const Image& page, float enlargement, Image& storage) {
  const Image* grey = &page;
  if (page.layout != PixelLayout::Grey) {
    storage = to_grey(page);
    grey = &storage;
  }
  if (!(enlargement > 1.0f)) return *grey;
  const uint32_t width = round_cast<uint32_t>(static_cast<float>(page.width) * enlargement);
  const uint32_t height = round_cast<uint32_t>(static_cast<float>(page.height) * enlargement);
  storage = resize(*grey, width, height, ResizeFilter::CatmullRom);
  return storage;
}

Result<std::vector<uint8_t>> ocr_png(const Image& working) {
  return encode_grey_png(working, kWorkingPixelsPerInch);
}

// Page segmentation mode 11: sparse text in no particular order, as lettering in balloons is.
std::vector<std::string> tesseract_ocr_args(std::string_view code) {
  return {"stdin", "stdout", "-l", std::string(code), "--psm", "11", "tsv"};
}

std::vector<OcrWord> ocr_words_of_table(std::string_view table, const Image& working, float enlargement) {
  std::vector<TsvWord> rows = read_word_table(table, working);
  join_hyphenated_words(rows);
  std::vector<OcrWord> words;
  for (const TsvWord& row : rows) {
    std::vector<OcrWord> pieces = split_ocr_word(row.text, row.x, row.y, row.w, row.h);
    words.insert(words.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  }
  for (OcrWord& word : words) {
    word.x /= enlargement;
    word.y /= enlargement;
    word.w /= enlargement;
    word.h /= enlargement;
  }
  return words;
}

Result<std::vector<OcrWord>> run_ocr_page(const Image& image, std::string_view code, const std::string& program) {
  // An empty page has no words, and Tesseract would only reject it.
  if (image.width == 0 || image.height == 0) return std::vector<OcrWord>();
  const float enlargement = ocr_enlargement(image.height);
  Image storage;
  const Image& working = ocr_working_image(image, enlargement, storage);
  QC_ASSIGN_OR_RETURN(const std::vector<uint8_t> png, ocr_png(working));
  Result<ProcessOutput> run = run_tesseract_process(program, tesseract_ocr_args(code), png,
                                                    StreamMode::Null, "running tesseract");
  // Output without end is as broken as a failing status.
  if (!run && run.error().code() == ErrorCode::TooLong) return fail("tesseract failed on a page");
  if (!run) return std::unexpected(std::move(run).error());
  if (run->exit_code != 0) return fail("tesseract failed on a page");
  return ocr_words_of_table(to_valid_utf8(run->output), working, enlargement);
}

}  // namespace qc
