// Running the built program or a checking tool from an end-to-end test: standard input from
// /dev/null, both output streams collected.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"

namespace qc::testing {

struct Outcome {
  int status = -1;  // the exit status (128 plus the signal that ended it); -1 when it did not start
  std::string out;
  std::string err;  // when it did not start: why
};

inline Outcome run_program(ProcessSpec spec) {
  auto result = run_process(std::move(spec));
  if (!result) return {-1, "", result.error().text()};
  return {result->exit_code, std::move(result->output), std::move(result->error)};
}

inline Outcome run_program(std::string program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  return run_program(std::move(spec));
}

// The built quillcut with the given arguments, in `dir` when one is given.
inline Outcome run_quillcut(std::vector<std::string> args, const std::filesystem::path& dir = {}) {
  ProcessSpec spec;
  spec.program = QUILLCUT_BINARY;
  spec.args = std::move(args);
  if (!dir.empty()) spec.working_dir = dir;
  return run_program(std::move(spec));
}

}  // namespace qc::testing
