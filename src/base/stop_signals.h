// Leaving nothing behind when the run is stopped by a signal: SIGINT, SIGTERM, SIGHUP, and every
// other signal whose default is to end the process (SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, ...) but
// for the faults of the program's own code.
//
// Temporary files and folders register their paths with a RemoveOnStop for as long as they exist.
// watch_stop_signals blocks these signals in the calling thread (and so in every thread started
// from it afterwards) and starts a thread that waits for them: on one, it stops the running child
// processes (passing SIGINT and SIGHUP on, sending SIGTERM for the others), removes every
// registered path and ends the process with status 128 plus the signal's number. It also ignores
// SIGPIPE and SIGXFSZ, so that a closed standard output or a file grown past the size limit is an
// ordinary write error.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace qc {

// REQUIRES: called once, by main, before any other thread exists.
Status watch_stop_signals();

// Registers a path to remove (with everything below it) when a stop signal ends the process.
// Move-only; the registration ends with the object or with release().
class RemoveOnStop {
 public:
  RemoveOnStop() = default;
  explicit RemoveOnStop(const std::filesystem::path& path);
  RemoveOnStop(RemoveOnStop&& other) noexcept;
  RemoveOnStop& operator=(RemoveOnStop&& other) noexcept;
  RemoveOnStop(const RemoveOnStop&) = delete;
  RemoveOnStop& operator=(const RemoveOnStop&) = delete;
  ~RemoveOnStop();

  void release() noexcept;

 private:
  uint64_t id_ = 0;  // 0: nothing registered
};

}  // namespace qc
