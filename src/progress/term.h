// Draw targets of the progress handles: a terminal-like interface, the standard-error terminal and
// LineTerm, the machine-progress target.
//
// The drawer speaks only this interface: it clears what it drew before, writes the new line padded
// with blanks to the width, and flushes. LineTerm turns that into "@@progress ..." lines on standard
// output: trimmed, and printed only when they differ from the line it printed just before.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qc {

class TermLike {
 public:
  virtual ~TermLike() = default;
  virtual std::string describe() const = 0;
  virtual size_t width() const = 0;
  virtual size_t height() const = 0;
  virtual Status move_cursor_up(size_t n) = 0;
  virtual Status move_cursor_down(size_t n) = 0;
  virtual Status move_cursor_right(size_t n) = 0;
  virtual Status move_cursor_left(size_t n) = 0;
  virtual Status write_line(std::string_view text) = 0;
  virtual Status write_str(std::string_view text) = 0;
  virtual Status clear_line() = 0;
  virtual Status flush() = 0;
};

// Where LineTerm prints a finished line (line feed included). The default writes to standard output
// and flushes at once.
using LineSink = std::function<void(std::string_view)>;
void write_to_stdout(std::string_view line);

class LineTerm final : public TermLike {
 public:
  static constexpr size_t kWidth = 200;
  static constexpr size_t kHeight = 20;

  explicit LineTerm(LineSink sink = write_to_stdout) : sink_(std::move(sink)) {}

  std::string describe() const override;
  size_t width() const override { return kWidth; }
  size_t height() const override { return kHeight; }
  Status move_cursor_up(size_t) override { return {}; }
  Status move_cursor_down(size_t) override { return {}; }
  Status move_cursor_right(size_t) override { return {}; }
  Status move_cursor_left(size_t) override { return {}; }
  Status write_line(std::string_view text) override;
  Status write_str(std::string_view text) override;
  Status clear_line() override { return {}; }
  Status flush() override;

 private:
  LineSink sink_;
  std::mutex buf_mutex_;
  std::string buf_;  // written since the last flush
  std::mutex last_mutex_;
  std::string last_;  // the last line printed
};

// The standard-error terminal, drawn with ANSI cursor controls. Its width is the terminal's.
std::unique_ptr<TermLike> make_stderr_term();

// Whether standard error is a terminal (bars are drawn only then).
bool stderr_is_terminal();

}  // namespace qc
