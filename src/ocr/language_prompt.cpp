// The terminal question for the language of the lettering.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/text.h"
#include "ocr/language.h"

namespace qc {
namespace {

constexpr std::string_view kDefaultAnswer = "en";
constexpr size_t kEntriesPerLine = 6;

Status flush(std::FILE* out) {
  if (std::fflush(out) != 0 || std::ferror(out)) return fail_errno();
  return {};
}

void print_menu(std::FILE* out) {
  std::fputs("Which language is the comic in? (used for the dictionary text layer)\n", out);
  const std::vector<std::string> entries = language_menu_entries();
  for (size_t first = 0; first < entries.size(); first += kEntriesPerLine) {
    const size_t last = std::min(entries.size(), first + kEntriesPerLine);
    std::string line = "  ";
    for (size_t i = first; i < last; ++i) {
      if (i > first) line += ", ";
      line += entries[i];
    }
    line += "\n";
    std::fputs(line.c_str(), out);
  }
}

// One line of input without its line end; nullopt at the end of input with nothing read.
Result<std::optional<std::string>> read_line(std::FILE* in) {
  char* buffer = nullptr;
  size_t capacity = 0;
  errno = 0;
  const ssize_t length = ::getline(&buffer, &capacity, in);
  const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  if (length < 0) {
    if (std::ferror(in)) return fail_errno();
    return std::optional<std::string>();
  }
  std::string line(buffer, static_cast<size_t>(length));
  if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(line));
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
    if (lower == row.code || answer == row.tesseract || lower == to_lower_ascii(row.name)) return true;
  }
  // A hyphen is no code character, so "zh-tw" passes only as a row's code and "pt-br" is refused.
  // An empty answer would pass this test, so the caller deals with it first.
  return std::ranges::all_of(answer, is_code_character);
}

}  // namespace

Result<std::string> ask_language(std::FILE* in, std::FILE* out) {
  print_menu(out);
  for (;;) {
    std::fputs("Language [en]: ", out);
    QC_TRY(flush(out));
    QC_ASSIGN_OR_RETURN(const std::optional<std::string> line, read_line(in));
    if (!line) return std::string(kDefaultAnswer);
    const std::string_view answer = trim_white_space(*line);
    if (answer.empty()) return std::string(kDefaultAnswer);
    if (is_accepted(answer)) return std::string(answer);
    std::fputs(fmt::format("Unknown language '{}'.\n", answer).c_str(), out);
  }
}

Result<std::string> prompt_language(std::FILE* in, std::FILE* out) {
  if (!::isatty(::fileno(in))) return std::string(kDefaultAnswer);
  return ask_language(in, out);
}

Result<std::string> prompt_language() { return prompt_language(stdin, stdout); }

}  // namespace qc
