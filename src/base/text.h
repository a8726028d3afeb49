// Small text helpers: paths as text for the user, reading a path's last name, ASCII case folding,
// decimal numbers, splitting tool output into lines and fields.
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

// The last component of a path's text and the text before it, trailing separators not counted:
// "a//b/" gives "b" after "a". `separators` are the bytes that end a component: "/" on this system;
// names inside an archive may use "\" as well. "." and ".." are names like any other.
struct PathTail {
  std::string_view name;  // empty only for an empty text or one of separators alone
  // Without its trailing separators, but a root keeps its "/" ("/b" gives "/"); empty for a name
  // with no folder before it, and absent when there is no name.
  std::optional<std::string_view> parent;
};
PathTail path_tail(std::string_view text, std::string_view separators = "/");

// A file name split at its last ".", unless that "." begins it: "vol.1.cbr" is "vol.1" and "cbr",
// "name." is "name" and "", ".hidden" is a stem with no extension.
struct StemAndExtension {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
StemAndExtension split_extension(std::string_view name);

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
