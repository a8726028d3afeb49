#include "ocr/word_split.h"

#include <cstddef>
#include <iterator>
#include <string>

#include "base/unicode.h"

namespace qc {
namespace {

constexpr char32_t kEmDash = U'\u2014';
constexpr char32_t kEllipsis = U'\u2026';
// Above this height-to-width ratio a piece of several characters reads as vertical writing.
constexpr float kTallRatio = 1.5f;

// A lone hyphen joins a compound (T-shirt); two or more in a row stand for a dash.
bool is_separator(std::u32string_view chars, size_t i) {
  const char32_t c = chars[i];
  if (c == U'/' || c == kEmDash || c == kEllipsis) return true;
  if (c != U'-') return false;
  return (i > 0 && chars[i - 1] == U'-') || (i + 1 < chars.size() && chars[i + 1] == U'-');
}

std::u32string_view trim_to_alphanumeric(std::u32string_view run) {
  while (!run.empty() && !is_alphanumeric(run.front())) run.remove_prefix(1);
  while (!run.empty() && !is_alphanumeric(run.back())) run.remove_suffix(1);
  return run;
}

// Lower-cases a piece whose letters are all capitals, when it has at least two; a lone capital
// (I, A, 3D) and mixed case (McDONALD) are kept as written.
std::string normalise_case(std::u32string_view piece) {
  size_t letters = 0;
  bool all_upper = true;
  for (char32_t c : piece) {
    if (!is_alphabetic(c)) continue;
    ++letters;
    all_upper = all_upper && is_uppercase(c);
  }
  std::string text = encode_utf8(piece);
  if (letters >= 2 && all_upper) return to_lower_full(text);
  return text;
}

bool has_letter(std::u32string_view piece) {
  for (char32_t c : piece)
    if (is_alphabetic(c)) return true;
  return false;
}

}  // namespace

std::vector<OcrWord> split_ocr_word(std::string_view text, float x, float y, float w, float h) {
  const std::u32string chars = decode_utf8_lossy(text);
  const float n = chars.empty() ? 1.0f : static_cast<float>(chars.size());
  std::vector<OcrWord> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= chars.size(); ++i) {
    if (i < chars.size() && !is_separator(chars, i)) continue;
    if (i > start) {
      const std::u32string_view run(chars.data() + start, i - start);
      const std::u32string_view trimmed = trim_to_alphanumeric(run);
      if (has_letter(trimmed)) {
        const float piece_x = x + (static_cast<float>(start) * w) / n;
        const float piece_w = (static_cast<float>(run.size()) * w) / n;
        pieces.push_back(OcrWord{normalise_case(trimmed), piece_x, y, piece_w, h});
      }
    }
    start = i + 1;
  }
  std::vector<OcrWord> words;
  for (OcrWord& piece : pieces) {
    std::vector<OcrWord> parts = split_tall_word(std::move(piece));
    words.insert(words.end(), std::make_move_iterator(parts.begin()),
                 std::make_move_iterator(parts.end()));
  }
  return words;
}

std::vector<OcrWord> split_tall_word(OcrWord word) {
  const std::u32string chars = decode_utf8_lossy(word.text);
  const size_t k = chars.size();
  if (k <= 1 || !(word.h > kTallRatio * word.w)) return {std::move(word)};
  const float step = word.h / static_cast<float>(k);
  std::vector<OcrWord> words;
  words.reserve(k);
  for (size_t i = 0; i < k; ++i) {
    words.push_back(OcrWord{encode_utf8(std::u32string_view(&chars[i], 1)), word.x,
                            word.y + static_cast<float>(i) * step, word.w, step});
  }
  return words;
}

}  // namespace qc
