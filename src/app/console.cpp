/*
 * Passes each text to line_printer(); info and warning return its Status, while the error
 * functions return nothing, so their callers have no write failure to handle.
 */
#include "app/console.h"

#include "base/line_printer.h"
#include "progress/progress.h"

namespace qc {

Status info(std::string_view text) { return line_printer().print(text); }

Status warning(std::string_view message) {
  return line_printer().print_error(warning_line(message) + "\n");
}

std::string error_text(std::string_view message) { return fmt::format("error: {}", message); }

void error_line(std::string_view message) { write_error_text(error_text(message) + "\n"); }

void write_error_text(std::string_view text) { line_printer().print_error_anyway(text); }

}  // namespace qc
