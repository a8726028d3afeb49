// The process entry: parse the command line, show what it asks for or run the conversion, and turn
// the result into the exit status and the final "error: " line.
#include <malloc.h>

#include <exception>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "app/args.h"
#include "app/console.h"
#include "app/run.h"
#include "base/error.h"
#include "base/stop_signals.h"
#include "progress/progress.h"

namespace {

constexpr int kRunErrorStatus = 1;

// Every page job allocates and frees page-sized images. Left to mmap, each one arrives as fresh
// zero-filled pages from the kernel and goes back at its free; kept in the heap (up to the largest
// size the heap takes, and not trimmed back), the next page reuses the same memory.
void keep_page_buffers_in_heap() {
#if defined(__GLIBC__)
  constexpr int kLargestHeapBlock = 32 << 20;  // glibc refuses a larger mmap threshold
  constexpr int kTrimAbove = 512 << 20;
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kTrimAbove);
#endif
}

int report(const std::string& message) {
  qc::error_line(message);
  return kRunErrorStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the only thread: every later thread inherits the blocked stop signals.
  if (const qc::Status watching = qc::watch_stop_signals(); !watching) return report(watching.error().text());
  keep_page_buffers_in_heap();
  auto parsed = qc::parse_args(argc, argv);
  if (const qc::EarlyExit* shown = std::get_if<qc::EarlyExit>(&parsed)) {
    // Help or version that could not be written still ends with its own status.
    (void)qc::info(shown->out);
    qc::write_error_text(shown->err);
    return shown->status;
  }
  const qc::Args& args = std::get<qc::Args>(parsed);
  // Before any progress handle can exist; never changed afterwards.
  qc::set_machine_progress(args.progress_lines);
  try {
    const qc::Status status = qc::run(args);
    if (!status && status.error().code() == qc::ErrorCode::Usage) {
      const qc::EarlyExit shown =
          qc::usage_error(status.error().text(), std::vector<std::string>(argv, argv + argc));
      qc::write_error_text(shown.err);
      return shown.status;
    }
    if (!status) return report(status.error().text());
  } catch (const std::bad_alloc&) {
    return report(qc::out_of_memory().text());
  } catch (const std::exception& e) {
    return report(e.what());
  }
  return 0;
}
