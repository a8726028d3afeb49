/*
 * Checks how an error gathers context on its way up: parse_digit makes the innermost message,
 * sum_digits wraps it and stops at the first failure, and the tests add an outer layer or build an
 * error straight from a system code. They compare the joined text, the number of messages and the
 * error code.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace qc {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("not a digit: '{}'", c);
  return c - '0';
}

Result<int> sum_digits(std::string_view s) {
  int total = 0;
  for (char c : s) {
    // The macro returns from sum_digits at the first failure, so for "12x" the running total of 3
    // is dropped and only the error leaves.
    QC_ASSIGN_OR_RETURN(int d, with_context(parse_digit(c), "reading digits"));
    total += d;
  }
  return total;
}

TEST(Error, ChainIsJoinedOutermostFirst) {
  auto r = with_context(sum_digits("12x"), "summing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "summing: reading digits: not a digit: 'x'");
  EXPECT_EQ(r.error().messages().size(), 3u);
}

TEST(Error, ValuesPassThrough) {
  auto r = with_context(sum_digits("123"), "summing");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 6);
}

TEST(Error, SystemErrorCarriesTheSystemsMessage) {
  Status s = fail(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(s.error().text(), "No such file or directory");
}

TEST(Error, CodeIsTheCausesAndSurvivesContext) {
  const Result<int> plain = with_context(sum_digits("x"), "summing");
  EXPECT_EQ(plain.error().code(), ErrorCode::Other);

  const Result<int> short_of_memory = 
      with_context(Result<int>(std::unexpected(out_of_memory())), "page.png");
  EXPECT_EQ(short_of_memory.error().code(), ErrorCode::OutOfMemory);
  EXPECT_EQ(short_of_memory.error().text(), "page.png: out of memory");

  // ENOMEM gives OutOfMemory whether it arrives as an errno value or as a std::error_code, while
  // ENOENT stays Other.
  EXPECT_EQ(Status(fail_errno(ENOMEM)).error().code(), ErrorCode::OutOfMemory);
  EXPECT_EQ(Status(fail(std::make_error_code(std::errc::not_enough_memory))).error().code(),
            ErrorCode::OutOfMemory);
  EXPECT_EQ(Status(fail_errno(ENOENT)).error().code(), ErrorCode::Other);
}

}  // namespace
}  // namespace qc
