#include "ocr/language.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/text.h"

namespace qc {
namespace {

std::string to_upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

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

std::string to_language_tag(std::string_view text) {
  const LanguageRow* row = find_language(text);
  const std::string taken = row ? std::string(row->code) : language_key(text);
  const size_t dash = taken.find('-');
  if (dash == std::string::npos) return taken;
  return taken.substr(0, dash) + "-" + to_upper_ascii(std::string_view(taken).substr(dash + 1));
}

std::vector<std::string> language_menu_entries() {
  std::vector<std::string> entries;
  entries.reserve(kLanguages.size());
  for (const LanguageRow& row : kLanguages) entries.push_back(fmt::format("{} {}", row.code, row.name));
  return entries;
}

}  // namespace qc
