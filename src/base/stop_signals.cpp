#include "base/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/process.h"

namespace qc {
namespace {

using namespace std::chrono_literals;

constexpr int kSignalStatusBase = 128;
// A child that has not ended this long after the signal was passed on is killed.
constexpr auto kChildGrace = 2s;
// The run may still be creating files in a folder while it is removed; a few more tries catch them.
constexpr int kRemovalTries = 5;

struct Registry {
  std::mutex mutex;
  uint64_t next_id = 1;
  std::map<uint64_t, std::string> paths;
};

// Never destroyed: the watching thread may use it while the process ends.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

// Every signal whose default action ends the process, but for three kinds: SIGKILL, which cannot be
// caught; the faults of our own code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT),
// which cannot be blocked safely and whose core dump is what is wanted; and SIGPIPE and SIGXFSZ,
// which are ignored, so that they are write errors.
sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                     SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT})
    sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

// What the tools are sent. An interrupt or a hang-up means to a tool what it means to us; any other
// signal may mean something else to it (SIGUSR1: show progress) or dump its core (SIGQUIT), so it
// is asked to end with SIGTERM.
int signal_for_children(int signal) {
  return signal == SIGINT || signal == SIGHUP ? signal : SIGTERM;
}

void remove_quietly(const std::string& path) {
  for (int i = 0; i < kRemovalTries; ++i) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return;
  }
}

// Runs on a thread of its own, so it may lock, allocate and wait like any other code; the other
// threads go on meanwhile, until the process ends here.
[[noreturn]] void stop(int signal) {
  stop_running_children(signal_for_children(signal), kChildGrace);
  Registry& r = registry();
  r.mutex.lock();  // kept: nothing registers or unregisters from now on
  for (const auto& [id, path] : r.paths) remove_quietly(path);
  ::_exit(kSignalStatusBase + signal);
}

}  // namespace

Status watch_stop_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  const sigset_t set = stop_signal_set();
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    return fail(std::error_code(rc, std::generic_category()));
  try {
    std::thread([set] {
      for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) == 0) stop(signal);
      }
    }).detach();
  } catch (const std::system_error& e) {
    // Without the watcher the signals must keep their usual effect.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return fail(e.code());
  }
  return {};
}

RemoveOnStop::RemoveOnStop(const std::filesystem::path& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  id_ = r.next_id++;
  r.paths.emplace(id_, path.native());
}

RemoveOnStop::RemoveOnStop(RemoveOnStop&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

RemoveOnStop& RemoveOnStop::operator=(RemoveOnStop&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

RemoveOnStop::~RemoveOnStop() { release(); }

void RemoveOnStop::release() noexcept {
  if (id_ == 0) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.paths.erase(id_);
  id_ = 0;
}

}  // namespace qc
