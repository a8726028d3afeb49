/*
 * Text helpers that work on bytes. The splitting functions copy nothing: they return views into
 * the caller's text, which must outlive the results. Absent optionals keep "there is none" apart
 * from "it is empty".
 */
#include "base/text.h"

#include <limits>

#include "base/unicode.h"

namespace qc {

std::string display_path(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

PathTail path_tail(std::string_view text, std::string_view separators) {
  const size_t end = text.find_last_not_of(separators);
  if (end == std::string_view::npos) return {{}, std::nullopt};  // empty, or a root alone
  const size_t separator = text.find_last_of(separators, end);
  const size_t start = separator == std::string_view::npos ? 0 : separator + 1;
  size_t parent_end = start;
  // Drops the separators between parent and name, but never the first byte: for "a//b" the end
  // goes from 3 to 1 and leaves "a", for "//b" from 2 to 1 and leaves "/".
  while (parent_end > 1 && separators.find(text[parent_end - 1]) != std::string_view::npos)
    --parent_end;  // a root keeps its separator
  return {text.substr(start, end + 1 - start), text.substr(0, parent_end)};
}

StemAndExtension split_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string to_lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Bytes of multi-byte UTF-8 characters lie outside this range, so they pass through whole,
    // whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<uint64_t> parse_decimal(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. With value
    // 1844674407370955161 a digit 5 just fits, while a 6 lowers the bound to 1844674407370955160
    // and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      // The rest is added even when empty, so the result has at least one part and "a\n" split
      // into lines gives "a" and "".
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_at(text, '\n');
  for (std::string_view& line : lines)
    if (line.ends_with('\r')) line.remove_suffix(1);
  return lines;
}

}  // namespace qc
