/*
 * Flattens an error chain into one line, maps errno values to error codes, and ends the program on
 * an internal error.
 */
#include "base/error.h"

#include <cerrno>
#include <cstdlib>

#include "base/line_printer.h"

namespace qc {

std::string Error::text() const {
  std::string out;
  for (const auto& m : messages_) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

std::unexpected<Error> fail_errno(int code) {
  return fail(code == ENOMEM ? ErrorCode::OutOfMemory : ErrorCode::Other,
              std::error_code(code, std::generic_category()).message());
}

// Reads errno before any other call can overwrite it.
std::unexpected<Error> fail_errno() { return fail_errno(errno); }

Error out_of_memory() { return Error("out of memory", ErrorCode::OutOfMemory); }

void internal_error(std::string_view what) {
  // Printed first, because abort does not return or unwind the stack.
  line_printer().print_error_anyway(fmt::format("internal error: {}\n", what));
  std::abort();
}

}  // namespace qc
