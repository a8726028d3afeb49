/*
 * Holds the built-in language table and answers lookups and the menu from it. A lookup reduces the
 * text to a trimmed, lower-cased key, scans the rows in order and returns a pointer into the
 * constant table, so nobody has to free the result and it stays valid for the whole run.
 */
#include "ocr/language.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/text.h"

namespace qc {
namespace {

// Codes and Tesseract codes must be written in lower case here: find_language compares them as
// they stand with a lower-cased key and folds only the name. Moving a row also moves its menu
// entry.
constexpr std::array<LanguageRow, 29> kLanguages{{
    {"en", "eng", "English"},
    {"fr", "fra", "French"},
    {"de", "deu", "German"},
    {"es", "spa", "Spanish"},
    {"it", "ita", "Italian"},
    {"pt", "por", "Portuguese"},
    {"nl", "nld", "Dutch"},
    {"sv", "swe", "Swedish"},
    {"da", "dan", "Danish"},
    {"no", "nor", "Norwegian"},
    {"fi", "fin", "Finnish"},
    {"pl", "pol", "Polish"},
    {"cs", "ces", "Czech"},
    {"hu", "hun", "Hungarian"},
    {"ro", "ron", "Romanian"},
    {"el", "ell", "Greek"},
    {"tr", "tur", "Turkish"},
    {"ru", "rus", "Russian"},
    {"uk", "ukr", "Ukrainian"},
    {"fa", "fas", "Persian"},
    {"ar", "ara", "Arabic"},
    {"he", "heb", "Hebrew"},
    {"hi", "hin", "Hindi"},
    {"id", "ind", "Indonesian"},
    {"vi", "vie", "Vietnamese"},
    {"ja", "jpn_vert+jpn", "Japanese"},
    {"zh", "chi_sim+chi_sim_vert", "Chinese (simplified)"},
    {"zh-tw", "chi_tra+chi_tra_vert", "Chinese (traditional)"},
    {"ko", "kor", "Korean"},
}};

}  // namespace

std::span<const LanguageRow> language_table() { return kLanguages; }

std::string language_key(std::string_view text) { return to_lower_ascii(trim_white_space(text)); }

const LanguageRow* find_language(std::string_view text) {
  const std::string key = language_key(text);
  const auto row = std::ranges::find_if(kLanguages, [&](const LanguageRow& r) {
    return key == r.code || key == r.tesseract || key == to_lower_ascii(r.name);
  });
  return row == kLanguages.end() ? nullptr : &*row;
}

std::vector<std::string> language_menu_entries() {
  std::vector<std::string> entries;
  entries.reserve(kLanguages.size());
  for (const LanguageRow& row : kLanguages) entries.push_back(fmt::format("{} {}", row.code, row.name));
  return entries;
}

}  // namespace qc
