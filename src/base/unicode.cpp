/*
 * Wraps ICU's property lookups, UTF-8 macros and case mapping behind standard string types. The
 * macros walk the bytes with an index that they advance themselves, which is why the loops have no
 * step of their own. Strict walks stop at a negative code point, while lossy ones receive U+FFFD
 * instead; to_valid_utf8 uses the strict walk first and the lossy one only when that fails.
 */
#include "base/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace qc {
namespace {

// ICU's macros index with int32_t; the texts here are words, answers and short tool outputs.
int32_t length_of(std::string_view text) { return static_cast<int32_t>(text.size()); }

}  // namespace

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// Decided by general category, not by numeric value: Ⅻ and ½ count, but an ideograph such as 三 is
// a letter (Lo) and does not.
bool is_numeric(char32_t c) {
  const int8_t category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string chars;
  // Each character takes at least one byte, so the byte count is an upper bound and the string
  // never regrows.
  chars.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length_of(text);
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    chars.push_back(static_cast<char32_t>(c));
  }
  return chars;
}

std::string encode_utf8(std::u32string_view chars) {
  std::string text;
  text.reserve(chars.size());
  for (char32_t c : chars) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (error) {  // a surrogate or out-of-range value: not a scalar value
      // Starts the buffer again from its beginning, so that only the three bytes of U+FFFD are
      // appended.
      n = 0;
      U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(kReplacementChar));
    }
    text.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length_of(text);
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return encode_utf8(decode_utf8_lossy(text));
}

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t begin = 0;
  int32_t end = length_of(text);
  while (begin < end) {
    // Works on a copy of the index, so begin moves past a character only once it is known to be
    // white space.
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // Steps back over one whole character, with begin as the lower limit so that it cannot reach
    // into the part already trimmed. Text that is all white space never gets here: begin has met
    // end, and the result is empty.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string to_lower_full(std::string_view text) {
  // The root locale: no language-specific rules (Turkish dotless i and the like), only the
  // standard's full mapping with its context-sensitive final sigma.
  icu::UnicodeString string = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length_of(text)));
  // Converts the whole string at once, because the form of a sigma depends on the letters around
  // it; lowering character by character would lose the final ς.
  string.toLower(icu::Locale::getRoot());
  std::string lower;
  string.toUTF8String(lower);
  return lower;
}

size_t count_chars(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length_of(text);
  size_t count = 0;
  // Counts one per decoding step, as decode_utf8_lossy does, but without building the string.
  for (int32_t i = 0; i < length; ++count) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    (void)c;
  }
  return count;
}

}  // namespace qc
