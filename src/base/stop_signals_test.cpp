#include "base/stop_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/replacing_file.h"
#include "base/temp_dir.h"

namespace qc {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and returns how it ended: its exit status, or minus its signal.
template <typename Body>
int status_of_child(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The test's own folder is a plain one: a TempDir would be registered, and so removed by the
// child's stop as well.
class StopSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillcut-stop-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// In the child: a temporary folder with a file in it and a half-written replacement of an old
// file, then the signal from outside (a process-wide signal, as a terminal or kill sends it).
TEST_F(StopSignalsTest, AStopSignalRemovesTemporaryFilesAndEndsWithItsStatus) {
  const fs::path old = dir_ / "out.cbz";
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                     SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    { std::ofstream(old) << "old"; }
    const fs::path marker = dir_ / "temp-folder";
    const int status = status_of_child([&] {
      if (!watch_stop_signals()) ::_exit(2);
      ::setenv("TMPDIR", dir_.c_str(), 1);
      auto temp = TempDir::create();
      auto file = ReplacingFile::create(old);
      if (!temp || !file) ::_exit(3);
      std::ofstream(temp->path() / "page.png") << "pixels";
      std::ofstream(marker) << temp->path().native();
      if (::write(file->fd(), "new", 3) != 3) ::_exit(4);
      ::kill(::getpid(), signal);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    EXPECT_EQ(status, 128 + signal) << signal;
    std::ifstream in(old);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "old") << signal;
    fs::remove(marker);
    size_t left = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++left;
    EXPECT_EQ(left, 1u) << signal;  // the old file alone
  }
}

TEST_F(StopSignalsTest, ABrokenPipeIsAWriteErrorNotTheEnd) {
  const int status = status_of_child([] {
    if (!watch_stop_signals()) ::_exit(2);
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(3);
    ::close(fds[0]);
    ::_exit(::write(fds[1], "x", 1) < 0 && errno == EPIPE ? 7 : 4);
  });
  EXPECT_EQ(status, 7);
}

}  // namespace
}  // namespace qc
