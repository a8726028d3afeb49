// Running Tesseract as a child process: arguments passed as they are (no shell), standard input
// fed from memory, standard output (and on request standard error) collected.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace qc {

struct ToolRun {
  bool succeeded = false;  // exited with status 0
  std::string out;
  std::string err;  // empty unless asked for
};

enum class ErrorStream : uint8_t { Discard, Capture };

// Runs `program` (looked up on the search path unless it holds a "/") with `args`, the extra
// environment variable OMP_THREAD_LIMIT=1 and `input` on its standard input, and waits for it.
// When it cannot be started, the error is the system's message under `start_context`; a failure
// to read its output or wait for it is the system's message alone.
Result<ToolRun> run_tesseract_process(const std::string& program, const std::vector<std::string>& args,
                                      std::span<const uint8_t> input, ErrorStream error_stream,
                                      const std::string& start_context);

}  // namespace qc
