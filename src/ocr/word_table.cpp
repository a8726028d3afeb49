#include "ocr/word_table.h"

#include <charconv>
#include <cmath>

#include "base/float_cast.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qc {
namespace {

// Field positions, counted from 0, of a row of Tesseract's word table.
constexpr size_t kLevelField = 0;
constexpr size_t kBlockField = 2;
constexpr size_t kParagraphField = 3;
constexpr size_t kLineField = 4;
constexpr size_t kLeftField = 6;
constexpr size_t kTopField = 7;
constexpr size_t kWidthField = 8;
constexpr size_t kHeightField = 9;
constexpr size_t kConfidenceField = 10;
constexpr size_t kTextField = 11;
constexpr size_t kFieldCount = 12;
constexpr std::string_view kWordLevel = "5";

// Below this confidence a row is noise; below the higher one it needs three letters to count.
constexpr float kMinConfidence = 45.0f;
constexpr float kSureConfidence = 80.0f;
constexpr size_t kMinLettersWhenUnsure = 3;
// Words are mostly letters; rows of digits and marks are rarely worth a dictionary lookup.
constexpr float kMinLetterShare = 0.6f;
// The text layer serves dark lettering in light balloons: a box whose pixels are mostly dark is
// lettering on a dark ground (captions, sound effects) or a misread bit of artwork.
constexpr uint8_t kBrightGrey = 140;
constexpr float kMinBrightShare = 0.4f;

// A decimal number as a 32-bit float ("inf" and "nan" included); 0 for anything else.
float parse_number(std::string_view field) {
  std::string_view digits = field;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  const char* end = digits.data() + digits.size();
  float value = 0;
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (stop != end) return 0;
  if (error == std::errc::result_out_of_range) {
    // Beyond a float's range: infinity, or zero for a tiny value, as the nearest float is.
    double wide = 0;
    const auto [wide_stop, wide_error] = std::from_chars(digits.data(), end, wide);
    return wide_error == std::errc() && wide_stop == end ? static_cast<float>(wide) : 0.0f;
  }
  return error == std::errc() ? value : 0.0f;
}

size_t count_letters(std::string_view text) {
  size_t letters = 0;
  for (char32_t c : decode_utf8_lossy(text)) letters += is_alphabetic(c) ? 1 : 0;
  return letters;
}

bool passes_text_filters(float confidence, std::string_view text) {
  if (!(confidence >= kMinConfidence)) return false;
  const size_t letters = count_letters(text);
  if (letters < 1) return false;
  if (static_cast<float>(count_chars(text)) * kMinLetterShare > static_cast<float>(letters)) return false;
  return confidence >= kSureConfidence || letters >= kMinLettersWhenUnsure;
}

// Whether the box, clipped to the image, is non-empty and mostly bright.
bool is_bright_box(const Image& grey, float left, float top, float width, float height) {
  const uint32_t x0 = saturating_cast<uint32_t>(std::fmax(left, 0.0f));
  const uint32_t y0 = saturating_cast<uint32_t>(std::fmax(top, 0.0f));
  const uint32_t x1 = std::min(grey.width, saturating_cast<uint32_t>(left + width));
  const uint32_t y1 = std::min(grey.height, saturating_cast<uint32_t>(top + height));
  if (!(y0 < y1 && x0 < x1)) return false;
  uint64_t bright = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    const uint8_t* row = grey.row(y);
    for (uint32_t x = x0; x < x1; ++x) bright += row[x] > kBrightGrey ? 1 : 0;
  }
  const uint64_t area = uint64_t{x1 - x0} * (y1 - y0);
  return static_cast<float>(bright) / static_cast<float>(area) >= kMinBrightShare;
}

}  // namespace

std::vector<TsvWord> read_word_table(std::string_view table, const Image& grey) {
  std::vector<TsvWord> words;
  const std::vector<std::string_view> lines = split_lines(table);
  for (size_t i = 1; i < lines.size(); ++i) {  // the first line is the header
    const std::vector<std::string_view> fields = split_at(lines[i], '\t');
    if (fields.size() < kFieldCount || fields[kLevelField] != kWordLevel) continue;
    const float confidence = parse_number(fields[kConfidenceField]);
    const std::string_view text = trim_white_space(fields[kTextField]);
    if (!passes_text_filters(confidence, text)) continue;
    const float left = parse_number(fields[kLeftField]);
    const float top = parse_number(fields[kTopField]);
    const float width = parse_number(fields[kWidthField]);
    const float height = parse_number(fields[kHeightField]);
    if (!is_bright_box(grey, left, top, width, height)) continue;
    words.push_back(TsvWord{std::string(text), left, top, width, height,
                            saturating_cast<uint32_t>(parse_number(fields[kBlockField])),
                            saturating_cast<uint32_t>(parse_number(fields[kParagraphField])),
                            saturating_cast<uint32_t>(parse_number(fields[kLineField]))});
  }
  return words;
}

void join_hyphenated_words(std::vector<TsvWord>& words) {
  constexpr size_t kMinStemLetters = 2;
  for (size_t j = 0; j + 1 < words.size(); ++j) {
    TsvWord& first = words[j];
    TsvWord& next = words[j + 1];
    if (first.block != next.block || first.paragraph != next.paragraph || uint64_t{next.line} != uint64_t{first.line} + 1) continue;
    const std::string_view text = first.text;
    if (!text.ends_with('-') || text.ends_with("--")) continue;
    if (count_letters(text) < kMinStemLetters) continue;
    const std::string joined = std::string(text.substr(0, text.size() - 1)) + next.text;
    first.text = joined;
    next.text = joined;
  }
}

}  // namespace qc
