#include "ocr/tesseract_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "ocr/language.h"
#include "ocr/tesseract_process.h"

namespace qc {
namespace {

constexpr std::string_view kNotInstalled =
    "text layer needs Tesseract OCR (`brew install tesseract`), or pass --no-ocr";
// Tesseract's published fast language data, one file per language.
constexpr std::string_view kFastDataAddress = "https://github.com/tesseract-ocr/tessdata_fast/raw/main";

// `tesseract --list-langs` prints a header line, then one language per line; some versions print
// the list on standard error.
std::vector<std::string> installed_languages(const std::string& out, const std::string& err) {
  std::string listing = to_valid_utf8(out);
  // A list without a final line end must not run into the first line of the other stream.
  if (!listing.empty() && listing.back() != '\n' && !err.empty()) listing += '\n';
  listing += to_valid_utf8(err);
  std::vector<std::string> languages;
  const std::vector<std::string_view> lines = split_lines(listing);
  for (size_t i = 1; i < lines.size(); ++i) languages.emplace_back(trim_white_space(lines[i]));
  return languages;
}

// A word that the shell passes on as it stands: the language codes Tesseract knows are made of
// these; anything else the user typed is quoted so that the suggested command stays harmless.
bool is_plain_shell_word(std::string_view word) {
  return !word.empty() && std::ranges::all_of(word, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '-' || c == '.';
  });
}

// The piece as it stands, or closed into single quotes (inside double quotes when `in_double`).
std::string shell_piece(std::string_view piece, bool in_double) {
  if (is_plain_shell_word(piece)) return std::string(piece);
  std::string quoted = "'";
  for (char c : piece) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return in_double ? "\"" + quoted + "\"" : quoted;
}

std::string download_command(std::string_view piece) {
  return fmt::format("curl -L -o \"$(brew --prefix)/share/tessdata/{}.traineddata\" {}/{}.traineddata",
                     shell_piece(piece, true), kFastDataAddress, shell_piece(piece, false));
}

// Two lines: what is missing, then the command that fetches it (one download per missing piece).
std::string missing_data_message(std::string_view name, const std::vector<std::string_view>& missing) {
  std::vector<std::string> commands;
  for (std::string_view piece : missing) commands.push_back(download_command(piece));
  return fmt::format(
      "Tesseract has no data for {} ({}). Install all languages with `brew install tesseract-lang`, or "
      "just this one with:\n  {}",
      name, fmt::join(missing, ", "), fmt::join(commands, " && "));
}

}  // namespace

Result<OcrLanguage> check_tesseract_language(std::string_view text, const std::string& program) {
  const LanguageRow* row = find_language(text);
  OcrLanguage language = row ? OcrLanguage{std::string(row->tesseract), std::string(row->name)}
                             : OcrLanguage{language_key(text), language_key(text)};
  // Only the listing counts: some Tesseract builds exit with a failure after printing it.
  QC_ASSIGN_OR_RETURN(const ProcessOutput listing, run_tesseract_process(program, {"--list-langs"}, {}, ErrorStream::Capture,
                                                                   std::string(kNotInstalled)));
  const std::vector<std::string> installed = installed_languages(listing.output, listing.error);
  std::vector<std::string_view> missing;
  for (std::string_view piece : split_at(language.code, '+')) {
    if (std::ranges::find(installed, piece) == installed.end()) missing.push_back(piece);
  }
  if (!missing.empty()) return fail(missing_data_message(language.name, missing));
  return language;
}

}  // namespace qc
