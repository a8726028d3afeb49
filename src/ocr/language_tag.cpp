/*
 * Turns a language text into a PDF language tag, through the matching row's short code or else the
 * normalised text.
 */
#include "ocr/language_tag.h"

#include "ocr/language.h"

namespace qc {
namespace {

std::string to_upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

std::string to_language_tag(std::string_view text) {
  const LanguageRow* row = find_language(text);
  const std::string taken = row ? std::string(row->code) : language_key(text);
  const size_t dash = taken.find('-');
  if (dash == std::string::npos) return taken;
  // Later hyphens stay and their parts are raised too: "sr-latn-rs" gives "sr-LATN-RS".
  return taken.substr(0, dash) + "-" + to_upper_ascii(std::string_view(taken).substr(dash + 1));
}

}  // namespace qc
