// Small text helpers: paths as text for the user, ASCII case folding, decimal numbers, splitting
// tool output into lines and fields.
//
// The UTF-8 helpers (validation, lossy decoding, counting characters, trimming) live in
// base/unicode.h; this header offers what sits on top of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

// The path's text as shown to the user: every sequence that is not valid UTF-8 becomes U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The text with ASCII letters lower-cased; every other byte unchanged.
std::string to_lower_ascii(std::string_view text);

// A decimal number made only of the digits 0-9 (at least one), optionally after one leading "+"
// when allow_plus is set. Nothing for any other text or a value that does not fit in 64 bits.
std::optional<uint64_t> parse_decimal(std::string_view text, bool allow_plus = false);

// The parts between separators; empty parts are kept, so "a++b" gives "a", "", "b".
std::vector<std::string_view> split_at(std::string_view text, char separator);

// The lines of the text at "\n", each without a trailing "\r".
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace qc
