// Test support for the writer tests only: running a write in a process whose files cannot grow past
// a limit.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace qc::testing {

// Runs `body` in a child process whose files may grow to `limit` bytes only, so that a write
// past it fails half way with "File too large"; returns the child's exit status (body's result).
inline int exit_status_with_file_size_limit(rlim_t limit, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    _exit(setrlimit(RLIMIT_FSIZE, &cap) == 0 ? body() : 2);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qc::testing
