/*
 * Draws progress as control sequences on standard error, or as single lines handed to a sink. The
 * terminal side keeps no state of its own. LineTerm gathers text in buf_ until a flush takes it,
 * and remembers the last printed line in last_. Each string has its own mutex, and the two are
 * never held together.
 */
#include "progress/term.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "base/unicode.h"

namespace qc {
namespace {

constexpr std::string_view kMachinePrefix = "@@progress";
constexpr size_t kFallbackColumns = 80;

Status write_stderr(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) return fail_errno();
  return {};
}

class StderrTerm final : public TermLike {
 public:
  std::string describe() const override { return "StderrTerm"; }
  size_t width() const override {
    winsize size{};
    // The query fails when standard error is redirected, and a terminal may report zero columns;
    // both take the fallback.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kFallbackColumns;
  }
  size_t height() const override {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return 24;
  }
  Status move_cursor_up(size_t n) override { return move(n, 'A'); }
  Status move_cursor_down(size_t n) override { return move(n, 'B'); }
  Status move_cursor_right(size_t n) override { return move(n, 'C'); }
  Status move_cursor_left(size_t n) override { return move(n, 'D'); }
  Status write_line(std::string_view text) override {
    QC_TRY(write_stderr(text));
    return write_stderr("\n");
  }
  Status write_str(std::string_view text) override { return write_stderr(text); }
  // The erase sequence leaves the cursor where it is, so the carriage return moves it to the first
  // column.
  Status clear_line() override { return write_stderr("\r\x1b[2K"); }
  Status flush() override {
    if (std::fflush(stderr) != 0) return fail_errno();
    return {};
  }

 private:
  static Status move(size_t n, char direction) {
    // Terminals read a count of 0 as 1, so a zero move must send nothing.
    if (n == 0) return {};
    return write_stderr(fmt::format("\x1b[{}{}", n, direction));
  }
};

}  // namespace

void write_to_stdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string LineTerm::describe() const {
  // Names the fields without their contents: describing must not wait on a drawing thread's lock.
  return "LineTerm { buf, last }";
}

Status LineTerm::write_str(std::string_view text) {
  std::lock_guard lock(buf_mutex_);
  buf_.append(text);
  return {};
}

Status LineTerm::write_line(std::string_view text) {
  {
    // Released before flush(), which locks this non-recursive mutex again.
    std::lock_guard lock(buf_mutex_);
    buf_.append(text);
  }
  return flush();
}

Status LineTerm::flush() {
  std::string taken;
  {
    std::lock_guard lock(buf_mutex_);
    // Emptying buf_ by swap lets other threads keep writing while the sink runs.
    taken.swap(buf_);
  }
  const std::string_view line = trim_white_space(taken);
  // Held through the sink call so that lines print one at a time; a sink that flushes this object
  // would deadlock.
  std::lock_guard lock(last_mutex_);
  // Other text is dropped without an error. Only consecutive repeats are skipped: A, A, B, A
  // prints A, B, A.
  if (line.starts_with(kMachinePrefix) && line != last_) {
    last_.assign(line);
    sink_(last_ + "\n");
  }
  return {};
}

std::unique_ptr<TermLike> make_stderr_term() { return std::make_unique<StderrTerm>(); }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace qc
