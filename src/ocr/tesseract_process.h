// Running Tesseract as a child process: arguments passed as they are (no shell), standard input
// fed from memory, standard output (and on request standard error) collected.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/process.h"

namespace qc {

// Runs `program` (looked up on the search path unless it holds a "/") with `args`, the extra
// environment variable OMP_THREAD_LIMIT=1 and `input` on its standard input, and waits for it, as
// run_process does; standard error is a pipe or tied to /dev/null as `error` says, and is empty
// unless a pipe. When it cannot be started, the error is the system's message under
// `start_context`; a failure to read its output or wait for it is the system's message alone.
// Standard output beyond 64 MiB, far more than any page's word table, fails with ErrorCode::TooLong.
Result<ProcessOutput> run_tesseract_process(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::span<const uint8_t> input, StreamMode error,
                                            const std::string& start_context);

}  // namespace qc
