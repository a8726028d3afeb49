// The built-in language table: the languages the question offers and a language text may name.
//
// A language text is whatever the user gave (--lang, the answer to the question, or "en"): a short
// code ("en", "zh-tw"), a Tesseract code ("eng", "jpn_vert+jpn"), an English name ("Japanese"), in
// any ASCII case with blanks around it; a text that matches no row is used as it stands.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

struct LanguageRow {
  std::string_view code;       // short code the user may type ("en", "zh-tw")
  std::string_view tesseract;  // Tesseract code, or several joined by "+"
  std::string_view name;       // English name
};

// The 29 rows, in the order the question lists them and lookups try them.
std::span<const LanguageRow> language_table();

// The first row whose code, Tesseract code or lower-cased name equals the trimmed, ASCII-lower-cased
// text; nullptr when none does.
const LanguageRow* find_language(std::string_view text);

// The text trimmed of white space with ASCII letters lower-cased: what a text without a row means.
std::string language_key(std::string_view text);

// One "{code} {name}" entry per table row, in order ("en English").
std::vector<std::string> language_menu_entries();

}  // namespace qc
