/*
 * Reads one line with getline and keeps three outcomes apart: a line, possibly empty; an empty
 * optional at the end of input; and an error for a failed read or invalid UTF-8.
 */
#include "base/question.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/unicode.h"

namespace qc {

Result<std::optional<std::string>> read_answer(std::FILE* in) {
  char* buffer = nullptr;
  size_t capacity = 0;
  errno = 0;
  const ssize_t length = ::getline(&buffer, &capacity, in);
  // getline may have allocated the buffer even when it fails, so it is owned before the length is
  // checked.
  const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  if (length < 0) {
    if (std::ferror(in)) return fail_errno();
    return std::optional<std::string>();
  }
  std::string line(buffer, static_cast<size_t>(length));
  if (line.ends_with('\n')) line.pop_back();
  if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(line));
}

}  // namespace qc
