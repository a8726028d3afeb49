// Test support for the writer tests only: running a write in a process whose files cannot grow past
// a limit, and the outside tools that check what the writers wrote.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/base_test_support.h"

namespace qc::test {

// What a checking tool (unzip, bsdtar, qpdf, pdftotext, ...) said about a file.
struct CheckOutput {
  int status = -1;  // its exit status (128 plus a signal that ended it); -1 when it did not start
  std::string output;  // its standard output, then its standard error (or why it did not start)
};

// Runs the tool without a shell, each argument as one argument.
inline CheckOutput run_checker(std::string program, std::vector<std::string> args) {
  Outcome run = run_program(std::move(program), std::move(args));
  return {run.status, std::move(run.out) + run.err};
}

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

}  // namespace qc::test
