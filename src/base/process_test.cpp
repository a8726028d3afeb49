/*
 * Runs real programs such as sh, cat, printf and sleep as children and checks their exit codes,
 * captured streams and start errors. Most tests fill a ProcessSpec, often through shell, and pass
 * it to run_process, which starts, reads and waits in one call; tests about a child that is still
 * running hold the ChildProcess from start and poll it themselves. Two tests change the state of a
 * whole process, its descriptor limit or its readiness to start children, so they do that in a
 * process of their own and report back through its exit status.
 */
#include "base/process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/base_test_support.h"

namespace qc {
namespace {

// The script travels as one argument after -c, so it may hold spaces and quotes. The other fields
// keep their defaults: input from /dev/null, output and error captured.
ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

TEST(Process, PassesEachArgumentAsOneArgumentWithoutAShell) {
  ProcessSpec spec;
  spec.program = "printf";
  // printf repeats its format for each further argument, so the brackets show where one ends and
  // the next begins. A shell would have split "a b", replaced $HOME and expanded the star; the
  // empty last argument must still arrive, as [].
  spec.args = {"[%s]", "a b", "$HOME", "*", ""};
  auto result = run_process(std::move(spec));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->output, "[a b][$HOME][*][]");
  EXPECT_EQ(result->exit_code, 0);
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto result = run_process(shell("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->output, "out\n");
  EXPECT_EQ(result->error, "err\n");
  EXPECT_EQ(result->exit_code, 3);
}

// Output that ends at the limit is read whole; a child that prints without end is stopped there,
// not read into all memory.
TEST(Process, OutputPastTheLimitFails) {
  ProcessSpec exact = shell("head -c 100000 /dev/zero");
  exact.output_limit = 100000;
  auto read = run_process(std::move(exact));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->output.size(), 100000u);

  // With exec, cat takes the place of the shell, so the process killed when the ChildProcess goes
  // is the one that prints.
  ProcessSpec endless = shell("exec cat /dev/zero");
  endless.output_limit = 99999;
  auto stopped = run_process(std::move(endless));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code(), ErrorCode::TooLong);
  EXPECT_EQ(stopped.error().text(), "more than 99999 bytes");
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
  // $$ is the shell's own process number, so the child itself dies of the signal: 128 + 9 gives
  // 137.
  auto result = run_process(shell("kill -9 $$"));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->exit_code, 128 + 9);
}

TEST(Process, FeedsStandardInputFromBytesWhileOutputIsRead) {
  // Larger than any pipe buffer on both sides, so writing and reading must overlap.
  std::string bytes(4 << 20, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern. Byte 0 is 0, but byte
  // 256 is 1792 + 1, which is 1 in eight bits, so a lost or swapped block shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  ProcessSpec spec;
  spec.program = "cat";
  spec.input = StreamMode::Pipe;
  spec.input_bytes = bytes;
  auto result = run_process(std::move(spec));
  ASSERT_TRUE(result) << result.error().text();
  // Compared inside EXPECT_TRUE, so that a failure does not print two strings of 4 MiB.
  EXPECT_TRUE(result->output == bytes);
}

TEST(Process, SurvivesAChildThatStopsReadingItsInput) {
  ProcessSpec spec = shell("head -c 10 >/dev/null; exit 4");
  spec.input = StreamMode::Pipe;
  // 8 MiB do not fit in the pipe, so the writing thread is still busy when the child goes. The
  // broken pipe must neither fail the run nor end this process; the child's exit code still
  // counts.
  spec.input_bytes.assign(8 << 20, 'x');
  auto result = run_process(std::move(spec));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->exit_code, 4);
}

TEST(Process, StandardInputIsEmptyByDefault) {
  auto result = run_process(shell("wc -c"));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->output, "0\n");
}

TEST(Process, AddsAndReplacesEnvironmentVariables) {
  // ${PATH:+set} prints "set" when PATH is not empty, which shows that inherited variables stay
  // beside the added and the replaced one.
  ProcessSpec spec = shell("printf '%s|%s|%s' \"$QC_EXTRA\" \"$HOME\" \"${PATH:+set}\"");
  spec.extra_env = {{"QC_EXTRA", "1"}, {"HOME", "/nowhere"}};
  auto result = run_process(std::move(spec));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->output, "1|/nowhere|set");
}

TEST(Process, RunsTheChildInTheGivenFolder) {
  test::ScratchDir dir;
  // pwd -P prints the path with links resolved, hence the comparison with the canonical path: the
  // scratch folder may lie behind a link.
  ProcessSpec spec = shell("pwd -P");
  spec.working_dir = dir.path();
  auto result = run_process(std::move(spec));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->output, std::filesystem::canonical(dir.path()).string() + "\n");

  ProcessSpec nowhere = shell("true");
  nowhere.working_dir = dir / "missing";
  auto failed = run_process(std::move(nowhere));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "No such file or directory");
}

TEST(Process, AMissingProgramIsAnError) {
  ProcessSpec spec;
  spec.program = "quillcut-no-such-program";
  auto result = run_process(std::move(spec));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "No such file or directory");
  EXPECT_EQ(result.error().code(), ErrorCode::NotStarted);
}

TEST(Process, EveryWayAChildCannotStartIsNotStarted) {
  test::ScratchDir dir;
  const auto plain = dir / "qc-plain";
  test::write_text(plain, "not executable\n");  // with no execute permission
  ProcessSpec on_search_path;
  on_search_path.program = "quillcut-no-such-program";
  on_search_path.search_path = dir.path().string();
  ProcessSpec not_executable;
  // A full path names the file itself, so what fails here is the missing execute permission, not
  // the lookup.
  not_executable.program = plain.string();
  ProcessSpec in_missing_folder = shell("true");
  in_missing_folder.working_dir = dir / "missing";
  const struct {
    ProcessSpec child;
    const char* message;
  } cases[] = {
      {on_search_path, "No such file or directory"},
      {not_executable, "Permission denied"},
      {in_missing_folder, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto child = ChildProcess::start(c.child);
    ASSERT_FALSE(child) << c.child.program;
    EXPECT_EQ(child.error().text(), c.message) << c.child.program;
    EXPECT_EQ(child.error().code(), ErrorCode::NotStarted) << c.child.program;
  }
}

// Starts a child with no descriptor left for its pipes; 0 when that is NotStarted with the system's
// message, as for a missing program, so that a caller trying one tool after another moves on.
int start_without_descriptors() {
  // dup returns the lowest free number, so those below it are all in use. If it returns 5, a limit
  // of 5 allows just 0 to 4, and the first pipe already fails. Status 2 means that this
  // preparation failed, 1 that start gave another result than expected.
  const int lowest_free = ::dup(STDIN_FILENO);
  if (lowest_free < 0 || ::close(lowest_free) != 0) return 2;
  rlimit none_left{};
  // The hard limit is lowered too, which an ordinary process cannot undo; call this only in a
  // process that is about to end.
  none_left.rlim_cur = none_left.rlim_max = static_cast<rlim_t>(lowest_free);
  if (::setrlimit(RLIMIT_NOFILE, &none_left) != 0) return 2;
  auto child = ChildProcess::start(shell("true"));
  const bool as_expected = !child && child.error().code() == ErrorCode::NotStarted &&
                           child.error().text() == "Too many open files";
  return as_expected ? 0 : 1;
}

TEST(ProcessDeathTest, AStartWithoutDescriptorsForItsPipesIsNotStarted) {
  // The statement runs in a child process of the test, so the lowered limit does not reach the
  // other tests.
  EXPECT_EXIT(std::_Exit(start_without_descriptors()), ::testing::ExitedWithCode(0), "");
}

TEST(Process, LooksProgramsUpOnAGivenSearchPath) {
  test::ScratchDir dir;
  test::write_script(dir / "qc-tool", "echo found \"$1\"");
  test::write_text(dir / "qc-plain", "not executable\n");  // with no execute permission

  ProcessSpec spec;
  spec.program = "qc-tool";
  spec.args = {"x"};
  // The folder with the tool comes last, after a missing folder and an empty entry, so the lookup
  // has to go on past both.
  spec.search_path = "/nonexistent::" + dir.path().string();
  auto found = run_process(spec);
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(found->output, "found x\n");

  spec.program = "qc-plain";
  EXPECT_FALSE(run_process(spec));
  spec.program = "sh";  // on the process's PATH, but not on this one
  EXPECT_FALSE(run_process(spec));
}

TEST(Process, TellsWhetherAProgramIsOnTheSearchPath) {
  test::ScratchDir dir;
  test::write_script(dir / "qc-tool", "true");
  test::write_text(dir / "qc-plain", "not executable\n");
  // A folder normally has execute permission as well, so testing for that permission alone would
  // take it for a program.
  std::filesystem::create_directory(dir / "qc-folder");
  const test::ScopedPath path("/nonexistent::" + dir.path().string());
  EXPECT_TRUE(is_on_search_path("qc-tool"));
  for (const char* absent : {"qc-plain", "qc-folder", "qc-none", "sh"})
    EXPECT_FALSE(is_on_search_path(absent)) << absent;
}

TEST(Process, MegabytesOnStandardErrorDoNotStallAPolledChild) {
  // Far more than a pipe holds, and this thread only polls: without the thread that drains
  // standard error the child would block in its write and the loop below would not end.
  ProcessSpec spec = shell("head -c 6000000 /dev/zero >&2; echo done >&2");
  spec.output = StreamMode::Null;
  auto child = ChildProcess::start(std::move(spec));
  ASSERT_TRUE(child) << child.error().text();
  std::optional<ExitCode> code;
  while (!code) {
    auto polled = child->poll();
    ASSERT_TRUE(polled) << polled.error().text();
    code = *polled;
    if (!code) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(*code, 0);
  bool complete = false;
  const std::string error = child->take_error_output(&complete);
  EXPECT_TRUE(complete);
  // The 5 extra bytes are "done" and its newline.
  EXPECT_EQ(error.size(), 6000000u + 5);
  EXPECT_TRUE(error.ends_with("done\n"));
}

TEST(Process, AChildLeftRunningIsStoppedWhenItsOwnerGoes) {
  {
    // The exec matters: standard error is a pipe here, and a sleep that outlived a killed shell
    // would hold it open, so that joining the reader thread would take the full 600 seconds.
    ProcessSpec spec = shell("exec sleep 600");
    spec.output = StreamMode::Null;
    auto child = ChildProcess::start(std::move(spec));
    ASSERT_TRUE(child) << child.error().text();
    auto poll = child->poll();
    ASSERT_TRUE(poll);
    EXPECT_FALSE(*poll);
  }
  // Getting here at all means the owner killed the child instead of waiting out the sleep.
}

// In a process of its own, since stopping also refuses every later start.
TEST(Process, StoppingPassesTheSignalOnAndKillsAChildThatIgnoresIt) {
  // Failed expectations in the forked process would not reach this one, so it reports by status: 0
  // as expected, 2 when a child did not start, 3 when an outcome was wrong. It leaves with _exit,
  // so it does not run the rest of the tests.
  const pid_t tester = ::fork();
  if (tester == 0) {
    auto quiet = [](std::string program, std::vector<std::string> args) {
      ProcessSpec spec;
      spec.program = std::move(program);
      spec.args = std::move(args);
      spec.output = StreamMode::Null;
      spec.error = StreamMode::Null;
      return spec;
    };
    auto polite = ChildProcess::start(quiet("sleep", {"30"}));
    const std::string ready =
        (std::filesystem::temp_directory_path() / ("quillcut-trap-" + std::to_string(::getpid()))).string();
    // The file is created after the trap is set, so once it exists SIGTERM is sure to be ignored.
    // The sleep of 3 seconds is well past the grace of 300 milliseconds, so the shell has to be
    // killed.
    auto stubborn = ChildProcess::start(quiet("sh", {"-c", "trap '' TERM; touch '" + ready + "'; sleep 3"}));
    if (!polite || !stubborn) ::_exit(2);
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::filesystem::remove(ready);
    stop_running_children(SIGTERM, std::chrono::milliseconds(300));
    // Stopping does not reap the children, so wait still gets their statuses: 128 + 15 = 143 for
    // the sleep that obeyed SIGTERM, 128 + 9 = 137 for the shell that was killed.
    const auto polite_end = polite->wait();
    const auto stubborn_end = stubborn->wait();
    const bool signalled = polite_end && *polite_end == 128 + SIGTERM;
    const bool killed = stubborn_end && *stubborn_end == 128 + SIGKILL;
    auto refused = ChildProcess::start(quiet("true", {}));
    const bool stopped = !refused && refused.error().text() == "Interrupted system call";
    ::_exit(signalled && killed && stopped ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(tester, &status, 0), tester);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qc
