// Child processes, started without a shell.
//
// A program is looked up on the search path (the process's PATH, or the folder list given in
// search_path) and gets each argument as one argument. Its environment is the inherited one with
// extra_env added (an inherited variable of the same name is replaced). Each standard stream is
// inherited, tied to /dev/null, or a pipe:
//   standard input   Bytes: a thread of its own writes input_bytes and closes the pipe
//   standard output  Capture: read on the calling thread by read_output (or run_process), up to
//                    output_limit bytes
//   standard error   Capture: a thread of its own reads it to its end (take_error_output)
// Pipe ends are close-on-exec, so children started at the same time on other threads never hold
// each other's pipes open.
//
// A ChildProcess owns its child and threads: when it goes away before the child was waited for, the
// child is killed and waited for, and the threads are joined. The one exception is a failed poll or
// wait: the child can then no longer be waited for, so it is left alone and the threads are detached;
// they end by themselves once their pipes close.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace qc {

enum class StreamMode { Inherit, Null, Pipe };

struct ProcessSpec {
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::vector<std::pair<std::string, std::string>> extra_env;
  std::optional<std::string> search_path;  // ":"-separated folders; none: the process's PATH
  // The child's current folder; none: ours.
  std::optional<std::filesystem::path> working_dir;
  StreamMode input = StreamMode::Null;     // Pipe: input_bytes are written to it
  std::string input_bytes;
  StreamMode output = StreamMode::Pipe;
  size_t output_limit = SIZE_MAX;  // of a piped standard output
  StreamMode error = StreamMode::Pipe;
};

// How a child ended: its exit code, or 128 plus the number of the signal that ended it.
using ExitCode = int;

class ChildProcess {
 public:
  // Starts the child. A program that cannot be found or started (nor any once stopping has begun,
  // see stop_running_children) is an error of code NotStarted with the system's message ("No such
  // file or directory" for a missing one), and so is a start that fails for want of pipes or threads:
  // a child that was spawned is then killed and waited for.
  static Result<ChildProcess> start(ProcessSpec spec);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // Reads the child's standard output to its end; past the spec's output_limit bytes, fails with
  // ErrorCode::TooLong (the child is killed when the ChildProcess goes). REQUIRES: output was
  // StreamMode::Pipe; called once.
  Result<std::string> read_output();

  // Without blocking: the exit code once the child has ended, nothing while it runs.
  Result<std::optional<ExitCode>> poll();

  // Blocks until the child has ended.
  Result<ExitCode> wait();

  // Everything the child wrote to standard error. Joins the reader thread, so call it once the child
  // has ended. Nothing when error was not a pipe or reading it failed before any byte.
  // `complete` (when given) tells whether the stream was read to its end without a read error.
  std::string take_error_output(bool* complete = nullptr);

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct ProcessOutput {
  ExitCode exit_code = 0;
  std::string output;  // empty unless output was a pipe
  std::string error;   // empty unless error was a pipe
};

// Starts the child, collects its standard output on the calling thread, waits for it, then joins its
// threads. Fails when it cannot be started (ErrorCode::NotStarted, as start), or its output or its
// state cannot be read.
Result<ProcessOutput> run_process(ProcessSpec spec);

// Whether `program`, a bare name, is an executable file in a folder of the process's PATH, where
// starting it would find it.
bool is_on_search_path(const std::string& program);

// For a process that is about to end on a signal: sends `signal` to every child started here that
// has not been waited for, waits up to `grace` for them to end, kills those still running and waits
// for them as long again. The children are not reaped (their owners may still wait for them);
// starting a child fails from now on ("Interrupted system call").
void stop_running_children(int signal, std::chrono::milliseconds grace);

}  // namespace qc
