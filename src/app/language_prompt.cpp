/*
 * Prints a numberless menu of languages once, then asks until an answer is usable, and hands that
 * answer back as text. The menu and the check both draw on the language table, but the check is
 * looser: a word made only of code characters passes without a row. Such a code is not looked up
 * here, so the caller still has to find out whether it can be used.
 */
#include "app/language_prompt.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/question.h"
#include "base/text.h"
#include "base/unicode.h"
#include "ocr/language.h"

namespace qc {
namespace {

constexpr std::string_view kDefaultAnswer = "en";
constexpr size_t kEntriesPerLine = 6;

std::string menu_text() {
  std::string text = "Which language is the comic in? (used for the dictionary text layer)\n";
  const std::vector<std::string> entries = language_menu_entries();
  // With 29 entries `first` takes 0, 6, 12, 18 and 24, and std::min cuts the last row to five.
  for (size_t first = 0; first < entries.size(); first += kEntriesPerLine) {
    const size_t last = std::min(entries.size(), first + kEntriesPerLine);
    text += "  ";
    for (size_t i = first; i < last; ++i) {
      if (i > first) text += ", ";
      text += entries[i];
    }
    text += "\n";
  }
  return text;
}

bool is_code_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '_';
}

// A row's code in any case, its Tesseract code as written, or its name in any case; failing those,
// anything that could be a Tesseract code (ENG, srp_latn, eng+fra).
bool is_accepted(std::string_view answer) {
  const std::string lower = to_lower_ascii(answer);
  for (const LanguageRow& row : language_table()) {
    if (lower == row.code || answer == row.tesseract || lower == to_lower_ascii(row.name))
      return true;
  }
  // An empty answer would pass here, since all_of holds for no characters; prompt_language deals
  // with it beforehand. The hyphen is not a code character, so "zh-tw" passes only through its
  // row, and "pt-br" is refused.
  return std::ranges::all_of(answer, is_code_character);
}

}  // namespace

Result<std::string> prompt_language(std::FILE* in, LinePrinter& out, bool in_is_terminal) {
  if (!in_is_terminal) return std::string(kDefaultAnswer);
  QC_TRY(out.print(menu_text()));
  for (;;) {
    QC_TRY(out.print("Language [en]: "));
    QC_ASSIGN_OR_RETURN(const std::optional<std::string> line, read_answer(in));
    // End of input has to leave the loop, as asking again would meet the same end.
    if (!line) return std::string(kDefaultAnswer);
    const std::string_view answer = trim_white_space(*line);
    if (answer.empty()) return std::string(kDefaultAnswer);
    if (is_accepted(answer)) return std::string(answer);
    QC_TRY(out.print(fmt::format("Unknown language '{}'.\n", answer)));
  }
}

Result<std::string> prompt_language() {
  return prompt_language(stdin, line_printer(), is_terminal(stdin));
}

}  // namespace qc
