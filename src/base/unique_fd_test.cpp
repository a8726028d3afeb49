/*
 * Runs the descriptor helpers on real pipes and on an unlinked temporary file. Pipes show partial
 * transfers, the end of a stream and a missing reader; the file shows limits, offsets and the file
 * position. The descriptors sit in UniqueFd objects, so they are closed even when an assertion
 * leaves a test early.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace qc {
namespace {

struct TestPipe {
  UniqueFd read;
  UniqueFd write;
};

TestPipe make_test_pipe() {
  int fds[2];
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// More than a pipe holds, so both loops must take several turns.
TEST(UniqueFd, WhatIsWrittenWholeIsReadWhole) {
  TestPipe pipe = make_test_pipe();
  std::string bytes(1 << 20, '\0');
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and most lost or
  // shifted bytes show up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::thread writer([&] {
    EXPECT_TRUE(write_all(pipe.write.get(), bytes));
    // The reader sees the end of the stream only once the write end is closed; without this
    // read_all would wait forever.
    EXPECT_TRUE(pipe.write.close());
  });
  // Text already in the string must survive, as read_all appends.
  std::string got = "kept:";
  EXPECT_TRUE(read_all(pipe.read.get(), got));
  writer.join();
  EXPECT_EQ(got, "kept:" + bytes);
}

// A limit the stream stops at is no failure; one it goes past keeps exactly the first `limit` bytes.
TEST(UniqueFd, ReadingStopsAtTheLimitAndFromAnOffsetLeavesThePosition) {
  char name[] = "/tmp/unique-fd-test-XXXXXX";
  UniqueFd fd(::mkstemp(name));
  ASSERT_TRUE(fd.valid());
  ::unlink(name);
  ASSERT_TRUE(write_all(fd.get(), "0123456789"));
  ASSERT_EQ(::lseek(fd.get(), 2, SEEK_SET), 2);
  struct Case {
    uint64_t offset;
    size_t limit;
    // Capacity set aside beforehand. With 100 reserved and a limit of 3, the read still asks for
    // only 4 bytes.
    size_t reserved;
    const char* bytes;
    bool too_long;
  };
  for (const Case& c :
       {Case{0, SIZE_MAX, 0, "0123456789", false}, Case{4, 6, 0, "456789", false},
        Case{4, 5, 0, "45678", true}, Case{0, 0, 0, "", true}, Case{0, 3, 100, "012", true},
        Case{3, SIZE_MAX, 7, "3456789", false}, Case{12, 4, 0, "", false}}) {
    std::vector<uint8_t> got;
    got.reserve(c.reserved);
    const Status read = read_all_at(fd.get(), got, c.offset, c.limit);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.bytes) << c.offset << " " << c.limit;
    EXPECT_EQ(!read && read.error().code() == ErrorCode::TooLong, c.too_long)
        << c.offset << " " << c.limit;
    if (c.too_long) {
      EXPECT_EQ(read.error().text(), fmt::format("more than {} bytes", c.limit));
    }
  }
  std::vector<uint8_t> rest;
  ASSERT_TRUE(read_all(fd.get(), rest, 8));
  // Starts at position 2, where lseek left it, so none of the reads at an offset moved it.
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "23456789");
}

TEST(UniqueFd, WritingWithoutAReaderFailsWithTheSystemsMessage) {
  TestPipe pipe = make_test_pipe();
  pipe.read.reset();
  struct sigaction ignore {}, old {};
  // By default SIGPIPE would end the test process before write could return EPIPE.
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
  // Succeeds only if the descriptor is still open, so release() did not close it.
  EXPECT_EQ(::close(fd), 0);
}

}  // namespace
}  // namespace qc
