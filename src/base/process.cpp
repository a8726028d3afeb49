#include "base/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/unique_fd.h"

extern char** environ;

namespace qc {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A child that could not be found or started, with the system's message for `code`.
std::unexpected<Error> not_started(int code) {
  return fail(ErrorCode::NotStarted, std::generic_category().message(code));
}

// A child's pipe; the child is not started without it.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return not_started(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A pipe for a stream in Pipe mode, two closed ends otherwise.
Result<Pipe> pipe_for(StreamMode mode) {
  if (mode != StreamMode::Pipe) return Pipe{};
  return make_pipe();
}

// What a reader thread leaves behind; shared so that a detached reader never writes into freed
// memory.
struct StreamText {
  std::string bytes;
  bool complete = false;
  std::optional<Error> error;  // of a failed read
};

void read_to_end(int fd, StreamText& text, size_t limit = SIZE_MAX) {
  try {
    Status read = read_all(fd, text.bytes, limit);
    text.complete = read.has_value();
    if (!read) text.error = std::move(read.error());
  } catch (const std::bad_alloc&) {
    text.error = out_of_memory();  // what was read so far stays
  }
}

// The writer is the only thread that writes to the pipe; a reader that went away must give it EPIPE
// rather than end the whole program with SIGPIPE.
void write_input(UniqueFd fd, const std::string& bytes) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  (void)write_all(fd.get(), bytes);  // a child that stops reading early is no failure of ours
}

ExitCode exit_code_of(int status) {
  constexpr int kSignalBase = 128;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
  return kSignalBase;
}

// The children started here and not yet reaped. A child is reaped and taken off the list in one
// step under the lock, so a stop signal is never sent to a process id the system has given anew.
struct RunningChildren {
  std::mutex mutex;
  std::vector<pid_t> pids;
  bool stopping = false;  // set once a stop signal is being handled: no new children
};

// Never destroyed: a stop signal may be handled while the process ends.
RunningChildren& running_children() {
  static RunningChildren* const instance = new RunningChildren;
  return *instance;
}

void forget_child(RunningChildren& children, pid_t pid) {
  std::erase(children.pids, pid);
}

// Waits (or with WNOHANG only looks) until the child has ended, then reaps it. Returns 1 with
// *status set once reaped, 0 while it runs (WNOHANG), -1 with errno on failure.
int reap_child(pid_t pid, int options, int* status) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  if (info.si_pid == 0) return 0;
  RunningChildren& children = running_children();
  std::lock_guard lock(children.mutex);
  pid_t got;
  do {
    got = ::waitpid(pid, status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return -1;
  forget_child(children, pid);
  return 1;
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0 || info.si_pid != 0;
}

// The program looked up in a folder list of our own, as posix_spawnp would do it on PATH.
Result<std::string> find_on_path(const std::string& program, const std::string& search_path) {
  if (program.find('/') != std::string::npos) return program;
  size_t begin = 0;
  for (;;) {
    const size_t end = search_path.find(':', begin);
    std::string dir = search_path.substr(begin, end == std::string::npos ? end : end - begin);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return not_started(ENOENT);
}

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawn attributes and file actions, destroyed with the scope.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child starts with no blocked signals, whatever this thread had.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // SIGPIPE and SIGXFSZ may be ignored here; the child gets their usual effect back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Ties the child's stream `target` to /dev/null or to `pipe_end`.
  void tie(StreamMode mode, int target, int pipe_end) {
    if (mode == StreamMode::Null) {
      const int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
    } else if (mode == StreamMode::Pipe) {
      posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
    }
  }
};

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  bool reaped = false;
  bool abandoned = false;
  ExitCode exit_code = 0;
  UniqueFd output;
  size_t output_limit = SIZE_MAX;
  std::thread writer;
  std::thread error_reader;
  std::shared_ptr<StreamText> error_text = std::make_shared<StreamText>();

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    output.reset();
    if (pid > 0 && !reaped && !abandoned) {
      ::kill(pid, SIGKILL);
      int status = 0;
      (void)reap_child(pid, 0, &status);
    }
    if (writer.joinable()) writer.join();
    if (error_reader.joinable()) error_reader.join();
  }

  void abandon() {
    abandoned = true;
    {
      RunningChildren& children = running_children();
      std::lock_guard lock(children.mutex);
      forget_child(children, pid);
    }
    if (writer.joinable()) writer.detach();
    if (error_reader.joinable()) error_reader.detach();
  }

  void set_ended(int status) {
    reaped = true;
    exit_code = exit_code_of(status);
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

Result<ChildProcess> ChildProcess::start(ProcessSpec spec) {
  std::string resolved = spec.program;
  if (spec.search_path) {
    QC_ASSIGN_OR_RETURN(resolved, find_on_path(spec.program, *spec.search_path));
  }
  QC_ASSIGN_OR_RETURN(Pipe in, pipe_for(spec.input));
  QC_ASSIGN_OR_RETURN(Pipe out, pipe_for(spec.output));
  QC_ASSIGN_OR_RETURN(Pipe err, pipe_for(spec.error));

  SpawnSetup setup;
  setup.tie(spec.input, STDIN_FILENO, in.read.get());
  setup.tie(spec.output, STDOUT_FILENO, out.write.get());
  setup.tie(spec.error, STDERR_FILENO, err.write.get());
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());

  std::vector<std::string> argv_texts{spec.program};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<std::string> env_texts;
  std::vector<char*> envp;
  if (!spec.extra_env.empty()) {
    env_texts = environment_with(spec.extra_env);
    envp = pointers_to(env_texts);
  }
  char* const* env = spec.extra_env.empty() ? environ : envp.data();

  auto state = std::make_unique<State>();
  {
    // Held across the start, so that a stop signal either sees the new child or stops its start.
    RunningChildren& children = running_children();
    std::lock_guard lock(children.mutex);
    if (children.stopping) return not_started(EINTR);
    children.pids.reserve(children.pids.size() + 1);
    const int rc = spec.search_path
                       ? posix_spawn(&state->pid, resolved.c_str(), &setup.actions, &setup.attr,
                                     argv.data(), env)
                       : posix_spawnp(&state->pid, resolved.c_str(), &setup.actions, &setup.attr,
                                      argv.data(), env);
    if (rc != 0) {
      state->pid = -1;
      return not_started(rc);
    }
    children.pids.push_back(state->pid);
  }
  // Only the child may hold its ends, or our readers would never see the end of the stream.
  in.read.reset();
  out.write.reset();
  err.write.reset();
  state->output = std::move(out.read);
  state->output_limit = spec.output_limit;
  try {
    if (spec.input == StreamMode::Pipe) {
      state->writer = std::thread([fd = std::move(in.write), bytes = std::move(spec.input_bytes)]() mutable {
        write_input(std::move(fd), bytes);
      });
    }
    if (spec.error == StreamMode::Pipe) {
      state->error_reader = std::thread([fd = std::move(err.read), text = state->error_text] {
        read_to_end(fd.get(), *text);
      });
    }
  } catch (const std::system_error& e) {
    return not_started(e.code().value());  // the state kills and waits for the child
  }
  return ChildProcess(std::move(state));
}

Result<std::string> ChildProcess::read_output() {
  StreamText text;
  read_to_end(state_->output.get(), text, state_->output_limit);
  state_->output.reset();
  if (!text.complete) return std::unexpected(std::move(*text.error));
  return std::move(text.bytes);
}

Result<std::optional<ExitCode>> ChildProcess::poll() {
  if (state_->reaped) return state_->exit_code;
  int status = 0;
  const int got = reap_child(state_->pid, WNOHANG, &status);
  if (got < 0) {
    auto error = fail_errno();
    state_->abandon();
    return error;
  }
  if (got == 0) return std::nullopt;
  state_->set_ended(status);
  return state_->exit_code;
}

Result<ExitCode> ChildProcess::wait() {
  if (state_->reaped) return state_->exit_code;
  int status = 0;
  if (reap_child(state_->pid, 0, &status) < 0) {
    auto error = fail_errno();
    state_->abandon();
    return error;
  }
  state_->set_ended(status);
  return state_->exit_code;
}

std::string ChildProcess::take_error_output(bool* complete) {
  if (state_->error_reader.joinable()) state_->error_reader.join();
  if (complete != nullptr) *complete = state_->error_text->complete;
  return std::move(state_->error_text->bytes);
}

Result<ProcessOutput> run_process(ProcessSpec spec) {
  const bool capture_output = spec.output == StreamMode::Pipe;
  QC_ASSIGN_OR_RETURN(ChildProcess child, ChildProcess::start(std::move(spec)));
  ProcessOutput result;
  if (capture_output) {
    QC_ASSIGN_OR_RETURN(result.output, child.read_output());
  }
  QC_ASSIGN_OR_RETURN(result.exit_code, child.wait());
  result.error = child.take_error_output();
  return result;
}

bool is_on_search_path(const std::string& program) {
  // Without PATH, posix_spawnp looks in the C library's default folders.
  const char* path = std::getenv("PATH");
  return find_on_path(program, path != nullptr ? path : "/bin:/usr/bin").has_value();
}

void stop_running_children(int signal, std::chrono::milliseconds grace) {
  constexpr auto kPollInterval = std::chrono::milliseconds(10);
  RunningChildren& children = running_children();
  std::lock_guard lock(children.mutex);
  children.stopping = true;
  auto all_ended = [&] {
    return std::all_of(children.pids.begin(), children.pids.end(), has_ended);
  };
  auto wait_for_all = [&] {
    for (auto waited = std::chrono::milliseconds(0); waited < grace && !all_ended(); waited += kPollInterval)
      std::this_thread::sleep_for(kPollInterval);
  };
  for (pid_t pid : children.pids) ::kill(pid, signal);
  wait_for_all();
  for (pid_t pid : children.pids) {
    if (!has_ended(pid)) ::kill(pid, SIGKILL);
  }
  wait_for_all();
}

}  // namespace qc
