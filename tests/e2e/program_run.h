// Running the built program from an end-to-end test, standard input from /dev/null and both output
// streams collected. Running a checking tool (run_program, Outcome) comes from base's test support.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/base_test_support.h"
#include "base/process.h"

namespace qc::test {

// The built quillcut with the given arguments, in `dir` when one is given.
inline Outcome run_quillcut(std::vector<std::string> args, const std::filesystem::path& dir = {}) {
  ProcessSpec spec;
  spec.program = QUILLCUT_BINARY;
  spec.args = std::move(args);
  if (!dir.empty()) spec.working_dir = dir;
  return run_program(std::move(spec));
}

}  // namespace qc::test
