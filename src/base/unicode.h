// Unicode character properties and case mapping (through ICU), on UTF-8 text.
//
// Characters are Unicode scalar values. Decoding is lossy: every invalid UTF-8 sequence becomes
// U+FFFD, so the functions here accept any bytes.
#pragma once

#include <string>
#include <string_view>

namespace qc {

inline constexpr char32_t kReplacementChar = 0xFFFD;

bool is_alphabetic(char32_t c);   // the Alphabetic property
bool is_uppercase(char32_t c);    // the Uppercase property
bool is_white_space(char32_t c);  // the White_Space property
bool is_numeric(char32_t c);      // general category Nd, Nl or No
bool is_alphanumeric(char32_t c);

// The characters of UTF-8 text, invalid sequences each replaced by U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);
std::string encode_utf8(std::u32string_view chars);

// The text with every invalid sequence replaced by U+FFFD (valid text comes back unchanged).
std::string to_valid_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

// The text without leading and trailing White_Space characters.
// REQUIRES: text is valid UTF-8 (otherwise only the valid ends are trimmed).
std::string_view trim_white_space(std::string_view text);

// The full lower-case mapping of the whole string, final sigma included ("ΟΔΟΣ" gives "οδος").
std::string to_lower_full(std::string_view text);

// Number of characters (invalid sequences counting as U+FFFD each).
size_t count_chars(std::string_view text);

}  // namespace qc
