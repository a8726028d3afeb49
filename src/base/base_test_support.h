// Test support for the tests of every folder: whole-file reading and writing, stand-in shell
// scripts, a scratch folder for one test body, a scoped search path, a fixture that gives each of its tests a fresh folder,
// running a program, and a process short of memory.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/temp_dir.h"

namespace qc::test {

// The whole of a file, as text or as bytes, exactly as it is on disk; a file that cannot be read
// gives nothing.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  const std::string bytes = read_text(path);
  return {bytes.begin(), bytes.end()};
}

// Writes the whole of a file, text or bytes exactly as given, making the folders it goes in. With no
// text the file holds "x", for tests where only its name counts.
inline void write_text(const std::filesystem::path& path, std::string_view text = "x") {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  write_text(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// An executable shell script with the given body, standing in for an outside tool.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
  write_text(path, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), 0755);
}

// A fresh folder, removed with everything in it when the object goes.
class ScratchDir {
 public:
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_ = TempDir::create().value();
};

// Sets PATH for the lifetime of the object.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string old_;
};

// A fixture whose every test gets a fresh folder, removed after the test. A fixture deriving from
// it that has a SetUp of its own calls this one first.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create();
    ASSERT_TRUE(dir) << dir.error().text();
    dir_.emplace(std::move(*dir));
  }

  const std::filesystem::path& root() const { return dir_->path(); }
  std::filesystem::path path(const std::string& name) const { return dir_->path() / name; }

 private:
  std::optional<TempDir> dir_;
};

// How a program run from a test ended.
struct Outcome {
  int status = -1;  // the exit status (128 plus the signal that ended it); -1 when it did not start
  std::string out;
  std::string err;  // when it did not start: why
};

// Runs a program without a shell, standard input from /dev/null, both output streams collected.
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

// Runs a program that a test needs to make its input or to check a well-formed output, in `cwd`
// when one is given; fails the test when it does not succeed, with the command and what the
// program said. Gives what it printed on standard output.
inline std::string run_ok(std::string program, std::vector<std::string> args,
                          const std::filesystem::path& cwd = {}) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  if (!cwd.empty()) spec.working_dir = cwd;
  Outcome run = run_program(std::move(spec));
  std::string command = program;
  for (const std::string& arg : args) command += " " + arg;
  EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
  return std::move(run.out);
}

// Leaves the calling process `headroom` bytes of address space beyond what it has mapped now, so
// that a larger allocation fails as it would on a machine short of memory. For the child process of
// a death test. A sanitizer build maps terabytes of shadow memory, so neither a test process of one
// nor the program built with it can run under any such limit.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCanCapAddressSpace = false;
#else
inline constexpr bool kCanCapAddressSpace = true;
#endif
inline void cap_address_space(rlim_t headroom) {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit cap{limit, limit};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) _exit(100);
}

}  // namespace qc::test
