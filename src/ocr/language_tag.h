// The tag of the PDF's language entry.
#pragma once

#include <string>
#include <string_view>

namespace qc {

// The PDF language tag of a language text (see ocr/language.h): the row's short code, or the
// trimmed lower-cased text, with the part after its first "-" in capitals ("zh-tw" gives zh-TW,
// "English" gives en).
std::string to_language_tag(std::string_view text);

}  // namespace qc
