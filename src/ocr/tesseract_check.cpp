#include "ocr/tesseract_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "ocr/install_hint.h"
#include "ocr/language.h"
#include "ocr/tesseract_process.h"

namespace qc {
namespace {

// `tesseract --list-langs` prints a header line, then one language per line; some versions print
// the list on standard error.
struct Listing {
  std::optional<std::string> data_folder;  // named by the header line of recent versions
  std::vector<std::string> languages;
};

// The header names the folder in double quotes: List of available languages in "/usr/share/tessdata/" (2):
std::optional<std::string> named_data_folder(std::string_view header) {
  const size_t open = header.find('"');
  const size_t close = header.rfind('"');
  if (open == std::string_view::npos || close <= open + 1) return std::nullopt;
  return std::string(header.substr(open + 1, close - open - 1));
}

Listing read_listing(const std::string& out, const std::string& err) {
  std::string text = to_valid_utf8(out);
  // A list without a final line end must not run into the first line of the other stream.
  if (!text.empty() && text.back() != '\n' && !err.empty()) text += '\n';
  text += to_valid_utf8(err);
  Listing listing;
  const std::vector<std::string_view> lines = split_lines(text);
  if (!lines.empty()) listing.data_folder = named_data_folder(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i)
    listing.languages.emplace_back(trim_white_space(lines[i]));
  return listing;
}

}  // namespace

Result<OcrLanguage> check_tesseract_language(std::string_view text, const std::string& program) {
  const LanguageRow* row = find_language(text);
  OcrLanguage language = row ? OcrLanguage{std::string(row->tesseract), std::string(row->name)}
                             : OcrLanguage{language_key(text), language_key(text)};
  const InstallSystem system = this_system();
  // Only the listing counts: some Tesseract builds exit with a failure after printing it.
  QC_ASSIGN_OR_RETURN(const ProcessOutput output,
                      run_tesseract_process(program, {"--list-langs"}, {}, StreamMode::Pipe,
                                            tesseract_missing_hint(system)));
  const Listing listing = read_listing(output.output, output.error);
  std::vector<std::string_view> missing;
  for (std::string_view piece : split_at(language.code, '+')) {
    if (std::ranges::find(listing.languages, piece) == listing.languages.end())
      missing.push_back(piece);
  }
  if (!missing.empty())
    return fail(missing_data_hint(system, language.name, missing, listing.data_folder));
  return language;
}

}  // namespace qc
