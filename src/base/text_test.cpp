/*
 * Checks the text helpers, mostly with tables of cases that run through one loop. Each expectation
 * in a loop prints its input, since the line number alone would not tell which row failed. The
 * rows lean towards the edges: empty text, separators alone, dots at either end and numbers around
 * the 64-bit limit.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(DisplayPath, ValidTextUnchangedInvalidBytesReplaced) {
  EXPECT_EQ(display_path("/tmp/bande dessinée/p1.png"), "/tmp/bande dessinée/p1.png");
  // The literals are split after the escapes because a hex escape takes in every hex digit that
  // follows, and the "b" would be one.
  EXPECT_EQ(display_path(std::string("/tmp/a\xff" "b.png")), "/tmp/a\xEF\xBF\xBD" "b.png");
  EXPECT_EQ(display_path(std::string("x\xC3")), "x\xEF\xBF\xBD");  // cut-off sequence at the end
}

TEST(PathTail, TheLastComponentAndTheTextBeforeIt) {
  struct Case {
    std::string_view text;
    // Set for each row, so that the same text can be read both ways: "a\b" is one name when only
    // "/" separates, but "b" after "a" when "\" does too.
    std::string_view separators;
    std::string_view name;
    std::optional<std::string_view> parent;
  };
  const Case cases[] = {
      {"book.cbz", "/", "book.cbz", ""},
      {"a//b//", "/", "b", "a"},
      {"/b", "/", "b", "/"},
      {"//b/", "/", "b", "/"},
      {"x/..", "/", "..", "x"},
      {"x/.", "/", ".", "x"},
      {"/", "/", "", std::nullopt},
      {"", "/", "", std::nullopt},
      {"a\\b", "/", "a\\b", ""},
      {"a\\b", "/\\", "b", "a"},
      {"a/\\b\\", "/\\", "b", "a"},
      {"\\", "/\\", "", std::nullopt},
      {"d/\xff.c", "/", "\xff.c", "d"},
  };
  for (const Case& c : cases) {
    const PathTail tail = path_tail(c.text, c.separators);
    EXPECT_EQ(tail.name, c.name) << c.text;
    // Comparing optionals tells an empty parent ("book.cbz") from an absent one ("/").
    EXPECT_EQ(tail.parent, c.parent) << c.text;
  }
}

TEST(SplitExtension, AtTheLastDotThatDoesNotBeginTheName) {
  struct Case {
    std::string_view name;
    std::string_view stem;
    std::optional<std::string_view> extension;
  };
  // In ".." the last dot is at index 1 and so does split the name, into "." and an empty
  // extension; only a last dot at index 0 is left alone.
  const Case cases[] = {
      {"vol.1.cbr", "vol.1", "cbr"},    {"name.", "name", ""}, {".hidden", ".hidden", std::nullopt},
      {"plain", "plain", std::nullopt}, {"..", ".", ""},       {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const StemAndExtension parts = split_extension(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.extension, c.extension) << c.name;
  }
}

TEST(ToLowerAscii, OnlyAsciiLettersChange) {
  EXPECT_EQ(to_lower_ascii("Kindle-BASIC"), "kindle-basic");
  // The two bytes of "É" are not ASCII letters and stay, while the letters after it change.
  EXPECT_EQ(to_lower_ascii("ÉCOLE 7"), "École 7");
}

TEST(ParseDecimal, Cases) {
  struct Case {
    std::string_view text;
    bool allow_plus;
    std::optional<uint64_t> expected;
  };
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
