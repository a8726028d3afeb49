#include "app/console.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "progress/progress.h"

namespace qc {
namespace {

Status flush_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return {};
  return fail(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
}

void write_error_stream(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Status info(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return flush_output();
}

Status warning(std::string_view message) {
  QC_TRY(flush_output());
  write_error_stream(warning_line(message) + "\n");
  return {};
}

std::string error_text(std::string_view message) { return fmt::format("error: {}", message); }

void error_line(std::string_view message) { write_error_text(error_text(message) + "\n"); }

void write_error_text(std::string_view text) {
  std::fflush(stdout);
  write_error_stream(text);
}

}  // namespace qc
