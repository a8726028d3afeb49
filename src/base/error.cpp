#include "base/error.h"

#include <cerrno>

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
  return fail(std::error_code(errno, std::generic_category()).message());
}

}  // namespace qc
