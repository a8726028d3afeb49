// Draw targets of the progress handles: what the drawer needs of a terminal, the status line of the
// line printer on standard error, and LineTerm, the machine-progress target.
//
// The drawer speaks only this interface: it clears what it drew before, writes the new line padded
// with blanks to the width, and flushes; a handle left unfinished ends its line. LineTerm turns
// that into "@@progress ..." lines on standard output: trimmed, and printed only when they differ
// from the line it printed just before.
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
  virtual size_t width() const = 0;
  virtual Status write_line(std::string_view text) = 0;  // the text and a line end
  virtual Status write_str(std::string_view text) = 0;
  virtual Status clear_line() = 0;
  virtual Status flush() = 0;
};

// Where LineTerm prints a finished line (line feed included). The default prints it on standard
// output through the line printer.
using LineSink = std::function<void(std::string_view)>;
void write_to_stdout(std::string_view line);

class LineTerm final : public TermLike {
 public:
  static constexpr size_t kWidth = 200;

  explicit LineTerm(LineSink sink = write_to_stdout) : sink_(std::move(sink)) {}

  size_t width() const override { return kWidth; }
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

// The line printer's status line on standard error, drawn with ANSI controls. Its width is the
// terminal's.
std::unique_ptr<TermLike> make_status_line_term();

}  // namespace qc
