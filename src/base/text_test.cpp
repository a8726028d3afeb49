/*
 * Checks the text helpers at their edges: invalid bytes in paths, letters outside ASCII, and
 * numbers around the 64-bit limit.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(DisplayPath, ValidTextUnchangedInvalidBytesReplaced) {
  EXPECT_EQ(display_path("/tmp/bande dessinée/p1.png"), "/tmp/bande dessinée/p1.png");
  // The literal is split so that the b is not read as another hex digit of \xff.
  EXPECT_EQ(display_path(std::string("/tmp/a\xff" "b.png")), "/tmp/a\xEF\xBF\xBD" "b.png");
  EXPECT_EQ(display_path(std::string("x\xC3")), "x\xEF\xBF\xBD");  // cut-off sequence at the end
}

TEST(ToLowerAscii, OnlyAsciiLettersChange) {
  EXPECT_EQ(to_lower_ascii("Kindle-BASIC"), "kindle-basic");
  // The two UTF-8 bytes of É lie outside A-Z and stay, so only COLE changes.
  EXPECT_EQ(to_lower_ascii("ÉCOLE 7"), "École 7");
}

TEST(ParseDecimal, Cases) {
  struct Case {
    std::string_view text;
    bool allow_plus;
    std::optional<uint64_t> expected;
  };
  // The values ending in 615 and 616 are 2^64 - 1 and 2^64, the last that fits and the first that
  // does not.
  const Case cases[] = {
      {"0", false, 0},
      {"05", false, 5},
      {"+5", true, 5},
      {"+5", false, std::nullopt},
      {"+", true, std::nullopt},
      {"", false, std::nullopt},
      {"-1", true, std::nullopt},
      {"7.0", false, std::nullopt},
      {" 7", false, std::nullopt},
      {"18446744073709551615", false, 18446744073709551615u},
      {"18446744073709551616", false, std::nullopt},
      {"99999999999999999999999", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_decimal(c.text, c.allow_plus), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace qc
