// The language of the lettering: the built-in language table, the terminal question, the check
// that Tesseract has data for the language, and the tag of the PDF's language entry.
//
// A language text is whatever the user gave (--lang, the answer to the question, or "en"): a short
// code ("en", "zh-tw"), a Tesseract code ("eng", "jpn_vert+jpn"), an English name ("Japanese"), in
// any ASCII case with blanks around it; a text that matches no row is used as it stands.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qc {

struct LanguageRow {
  std::string_view code;       // short code the user may type ("en", "zh-tw")
  std::string_view tesseract;  // Tesseract code, or several joined by "+"
  std::string_view name;       // English name
};

// The resolved language of a run.
struct OcrLanguage {
  std::string code;  // handed to Tesseract's "-l"
  std::string name;  // shown to the user
};

// The 29 rows, in the order the question lists them and lookups try them.
std::span<const LanguageRow> language_table();

// The first row whose code, Tesseract code or lower-cased name equals the trimmed, ASCII-lower-cased
// text; nullptr when none does.
const LanguageRow* find_language(std::string_view text);

// The text trimmed of white space with ASCII letters lower-cased: what a text without a row means.
std::string language_key(std::string_view text);

// Resolves the text and checks, through `program --list-langs`, that Tesseract has data for every
// part of its code. The error tells how to install Tesseract or the missing data.
Result<OcrLanguage> check_tesseract_language(std::string_view text,
                                             const std::string& program = "tesseract");

// Asks for the language when standard input is a terminal; otherwise returns "en" at once.
// Returns the answer as typed (trimmed), or "en" for an empty answer or the end of input.
Result<std::string> prompt_language();
// The same on given streams; in_is_terminal says whether `in` is a terminal.
Result<std::string> prompt_language(std::FILE* in, std::FILE* out, bool in_is_terminal);

// The PDF language tag of a language text: the row's short code, or the trimmed lower-cased text,
// with the part after its first "-" in capitals ("zh-tw" gives zh-TW, "English" gives en).
std::string to_language_tag(std::string_view text);

// One "{code} {name}" entry per table row, in order ("en English").
std::vector<std::string> language_menu_entries();

}  // namespace qc
