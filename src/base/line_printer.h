// The one writer of the program's standard output and standard error.
//
// Standard output carries the information lines, the questions asked at the terminal and, for
// front ends, the machine progress lines; standard error carries warnings and errors and, on a
// terminal, the status line: the one line the progress bars redraw in place. Every text is flushed
// as it is written, so that what is printed on one stream comes before what follows on the other,
// and so that a reader that has gone (SIGPIPE is ignored) shows as a failed write where it happened.
//
// Each text goes to the C library in one piece, which keeps it whole among threads. When the status
// line is drawn, and what it shows, is the progress bars' affair; a line printed while one is shown
// is theirs to clear first (Progress::println).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "base/error.h"

namespace qc {

// Whether the stream reads from or writes to a terminal.
bool is_terminal(std::FILE* stream);

class LinePrinter {
 public:
  // Writes to `out` for standard output and `err` for standard error; tests pass memory streams.
  LinePrinter(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  // Text (whole lines, or a question's prompt) on standard output. Fails when it could not all be
  // written, with the system's message.
  Status print(std::string_view text);

  // Text on standard error, after standard output is flushed so that it follows what was printed
  // there. print_error writes nothing and fails when that output could not be written;
  // print_error_anyway writes all the same, for the last words of a run.
  Status print_error(std::string_view text);
  void print_error_anyway(std::string_view text);

  // The status line on standard error: whether it can be drawn (standard error is a terminal), its
  // width in columns (the terminal's, 80 when unknown), text at the cursor, clearing the line and
  // returning to its start, and flushing.
  bool can_draw_status() const;
  size_t status_width() const;
  Status write_status(std::string_view text);
  Status clear_status();
  Status flush_status();

 private:
  Status flush_out();
  void write_err(std::string_view text);

  std::FILE* out_;
  std::FILE* err_;
};

// The printer on the process's standard output and standard error.
LinePrinter& line_printer();

}  // namespace qc
