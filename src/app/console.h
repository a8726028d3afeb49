// The program's own lines on the console, through the line printer (base/line_printer.h):
// information on standard output, warnings and errors on standard error. The "error: " prefix is
// built here; a warning takes the progress module's warning_line, as the warnings printed above a
// bar do.
//
// Information is flushed as it is written, so that it always comes before a warning or error line
// that follows, and so that a reader that has gone (SIGPIPE is ignored) ends the run as any other
// write error does rather than going on unseen.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"

namespace qc {

// Writes text (whole lines, each ending in a newline) to standard output and flushes it.
Status info(std::string_view text);

template <class... Args>
Status info(fmt::format_string<Args...> format, Args&&... args) {
  return info(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// The warning line on standard error, after the information so far; fails when that information
// could not be written.
Status warning(std::string_view message);

// "error: <message>", the text error_line writes, for an error text with more lines after it.
std::string error_text(std::string_view message);

// "error: <message>" on standard error, after whatever information can still be written.
void error_line(std::string_view message);

// A whole text (lines, each ending in a newline) on standard error, after whatever information can
// still be written.
void write_error_text(std::string_view text);

}  // namespace qc
