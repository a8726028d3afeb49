/*
 * Runs LinePrinter on streams whose contents or behaviour the tests control: memory streams to
 * read back what was written, a device that is always full for failing output, and a
 * pseudo-terminal for the status line's width.
 */
#include "base/line_printer.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qc {
namespace {

// A stream that collects what is written to it, for one test.
class MemoryStream {
 public:
  // open_memstream keeps the addresses of data_ and size_ and updates both on a flush or close, so
  // the object must stay where it is. Both are declared before file_ so that their initialisers
  // run before this call.
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    // Closing may still update the buffer pointer, so the buffer is freed only afterwards.
    std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* file() const { return file_; }
  // What reached the stream's buffer by its last flush.
  std::string text() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(LinePrinter, EachTextIsFlushedAsItIsWritten) {
  MemoryStream out;
  MemoryStream err;
  LinePrinter printer(out.file(), err.file());
  ASSERT_TRUE(printer.print("Loaded 2 source page(s)\n"));
  EXPECT_EQ(out.text(), "Loaded 2 source page(s)\n");
  ASSERT_TRUE(printer.print_error("warning: w\n"));
  printer.print_error_anyway("error: e\n");
  EXPECT_EQ(err.text(), "warning: w\nerror: e\n");
  EXPECT_EQ(out.text(), "Loaded 2 source page(s)\n");
}

TEST(LinePrinter, AFailedOutputStopsWarningsButNotTheLastWords) {
  // The device opens normally but refuses every write with ENOSPC; the text fits the stream's
  // buffer, so the failure shows when print flushes.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  MemoryStream err;
  LinePrinter printer(full, err.file());
  const Status printed = printer.print("Loaded 2 source page(s)\n");
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().text(), "No space left on device");
  // The earlier failure left the error flag set on the output stream, so flush_out fails again and
  // the warning is never written.
  const Status warned = printer.print_error("warning: w\n");
  ASSERT_FALSE(warned);
  EXPECT_EQ(err.text(), "");
  printer.print_error_anyway("error: No space left on device\n");
  EXPECT_EQ(err.text(), "error: No space left on device\n");
  std::fclose(full);
}

TEST(LinePrinter, StatusLineWithoutATerminal) {
  MemoryStream out;
  MemoryStream err;
  LinePrinter printer(out.file(), err.file());
  EXPECT_FALSE(printer.can_draw_status());
  // A memory stream has no descriptor, so the size query fails and the fallback of 80 is used.
  EXPECT_EQ(printer.status_width(), 80u);
  ASSERT_TRUE(printer.write_status("Detecting 1/2"));
  ASSERT_TRUE(printer.clear_status());
  ASSERT_TRUE(printer.write_status("Detecting 2/2"));
  ASSERT_TRUE(printer.flush_status());
  // Clearing only adds the control sequence to the stream; nothing here interprets it, so both
  // texts remain.
  EXPECT_EQ(err.text(), "Detecting 1/2\r\x1b[2KDetecting 2/2");
  EXPECT_EQ(out.text(), "");
}

TEST(LinePrinter, StatusLineOnATerminalTakesItsWidth) {
  int controller = -1;
  int terminal = -1;
  winsize size{};
  size.ws_col = 132;
  size.ws_row = 40;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, &size), 0);
  // The stream takes over the terminal's descriptor, so fclose closes it and only the controller's
  // is closed by hand.
  std::FILE* err = fdopen(terminal, "w");
  MemoryStream out;
  LinePrinter printer(out.file(), err);
  EXPECT_TRUE(printer.can_draw_status());
  EXPECT_EQ(printer.status_width(), 132u);
  std::fclose(err);
  close(controller);
}

}  // namespace
}  // namespace qc
