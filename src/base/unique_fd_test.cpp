/*
 * Checks descriptor ownership and the whole-buffer read and write helpers against real kernel
 * pipes. Each test takes a fresh pipe from one helper, then closes, resets or releases an end to
 * reach its case.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace qc {
namespace {

struct TestPipe {
  UniqueFd read;
  UniqueFd write;
};

TestPipe make_test_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// More than a pipe holds, so both loops must take several turns.
TEST(UniqueFd, WhatIsWrittenWholeIsReadWhole) {
  TestPipe pipe = make_test_pipe();
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::thread writer([&] {
    EXPECT_TRUE(write_all(pipe.write.get(), bytes));
    // The reader sees end of file only once the write end is closed; otherwise read_all would keep
    // waiting and the join below would not be reached.
    EXPECT_TRUE(pipe.write.close());
  });
  std::string got = "kept:";
  EXPECT_TRUE(read_all(pipe.read.get(), got));
  writer.join();
  EXPECT_EQ(got, "kept:" + bytes);
}

TEST(UniqueFd, WritingWithoutAReaderFailsWithTheSystemsMessage) {
  TestPipe pipe = make_test_pipe();
  pipe.read.reset();
  struct sigaction ignore {}, old {};
  // SIGPIPE's default action ends the process; while it is ignored, the write fails with EPIPE
  // instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  auto written = write_all(pipe.write.get(), "lost");
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "Broken pipe");
  EXPECT_EQ(errno, EPIPE);
}

TEST(UniqueFd, ReleasedDescriptorsStayOpen) {
  TestPipe pipe = make_test_pipe();
  const int fd = pipe.write.release();
  EXPECT_FALSE(pipe.write.valid());
  EXPECT_TRUE(write_all(fd, "x"));
  EXPECT_EQ(::close(fd), 0);
}

}  // namespace
}  // namespace qc
