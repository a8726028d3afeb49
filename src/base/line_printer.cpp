/*
 * Writes to two C streams and turns their failures into Status values. Output text and warnings
 * pass through flush_out, which reports trouble on out_, while status text is left to the
 * buffering of err_ until flush_status.
 */
#include "base/line_printer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qc {
namespace {

constexpr size_t kFallbackColumns = 80;
constexpr std::string_view kClearLine = "\r\x1b[2K";

}  // namespace

bool is_terminal(std::FILE* stream) {
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

Status LinePrinter::flush_out() {
  // The stream's error flag outlasts the call that set it, so fflush can succeed with nothing left
  // to write while ferror still reports failure. errno is then still 0, and EIO stands in for it.
  errno = 0;
  if (std::fflush(out_) == 0 && !std::ferror(out_)) return {};
  return fail(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
}

Status LinePrinter::print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  return flush_out();
}

void LinePrinter::write_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

Status LinePrinter::print_error(std::string_view text) {
  QC_TRY(flush_out());
  write_err(text);
  return {};
}

void LinePrinter::print_error_anyway(std::string_view text) {
  std::fflush(out_);
  write_err(text);
}

bool LinePrinter::can_draw_status() const { return is_terminal(err_); }

size_t LinePrinter::status_width() const {
  winsize size{};
  // The call can succeed with 0 columns on a terminal whose size was never set, so that counts as
  // unknown too.
  if (ioctl(::fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackColumns;
}

Status LinePrinter::write_status(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), err_) != text.size()) return fail_errno();
  return {};
}

Status LinePrinter::clear_status() { return write_status(kClearLine); }

Status LinePrinter::flush_status() {
  if (std::fflush(err_) != 0) return fail_errno();
  return {};
}

LinePrinter& line_printer() {
  static LinePrinter printer(stdout, stderr);
  return printer;
}

}  // namespace qc
