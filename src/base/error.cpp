/*
 * Joins an error's messages for display, turns errno into an Error and aborts on impossible
 * states.
 */
#include "base/error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qc {

std::string Error::text() const {
  std::string out;
  for (const auto& m : messages_) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

std::unexpected<Error> fail_errno() {
  // Call this before anything else can overwrite errno.
  return fail(std::error_code(errno, std::generic_category()).message());
}

void internal_error(std::string_view what) {
  std::fputs(fmt::format("internal error: {}\n", what).c_str(), stderr);
  std::abort();
}

}  // namespace qc
