/*
 * Checks the character properties, lossy decoding, trimming and lower-casing on samples from
 * several scripts, including cases that ASCII-only code would get wrong.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(Unicode, CharacterProperties) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'Σ'));
  EXPECT_TRUE(is_alphabetic(U'語'));
  EXPECT_FALSE(is_alphabetic(U'3'));
  EXPECT_FALSE(is_alphabetic(U'!'));

  EXPECT_TRUE(is_uppercase(U'Ö'));
  EXPECT_FALSE(is_uppercase(U'ö'));
  // Ideographs have no case: 語 is alphabetic but neither upper nor lower.
  EXPECT_FALSE(is_uppercase(U'語'));

  EXPECT_TRUE(is_numeric(U'7'));       // Nd
  EXPECT_TRUE(is_numeric(U'Ⅻ'));       // Nl
  EXPECT_TRUE(is_numeric(U'½'));       // No
  EXPECT_FALSE(is_numeric(U'x'));
  EXPECT_TRUE(is_alphanumeric(U'½'));
  EXPECT_FALSE(is_alphanumeric(U'-'));

  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_TRUE(is_white_space(U'\n'));
  EXPECT_FALSE(is_white_space(U'_'));
}

TEST(Unicode, LossyDecodingReplacesEachInvalidSequence) {
  EXPECT_EQ(decode_utf8_lossy("aé語"), U"aé語");
  EXPECT_EQ(decode_utf8_lossy("a\xff" "b"), U"a\uFFFDb");
  // 0xC3 opens a two-byte sequence that the end of the text cuts off, which gives one U+FFFD.
  EXPECT_EQ(to_valid_utf8("a\xc3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("ok"), "ok");
  // These bytes would decode to U+D800, which is not a scalar value, so UTF-8 forbids them.
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // an encoded surrogate
  EXPECT_TRUE(is_valid_utf8("ΟΔΟΣ"));
  EXPECT_EQ(encode_utf8(U"ΟΔΟΣ"), "ΟΔΟΣ");
  EXPECT_EQ(count_chars("aé語"), 3u);
}

TEST(Unicode, TrimsUnicodeWhiteSpaceOnly) {
  // U+3000, the ideographic space, takes three bytes, so trimming must step by characters rather
  // than bytes.
  EXPECT_EQ(trim_white_space("\u3000 en\t\r\n"), "en");
  EXPECT_EQ(trim_white_space("  "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(trim_white_space("_x_"), "_x_");
}

TEST(Unicode, FullLowerCasing) {
  EXPECT_EQ(to_lower_full("ΟΔΟΣ"), "οδος");  // final sigma at the end of the word
  // The Σ that ends each word becomes ς, the others σ, so the space must count as a word end.
  EXPECT_EQ(to_lower_full("ΣΑΣ ΣΟΦΟΣ"), "σας σοφος");
  EXPECT_EQ(to_lower_full("MP3"), "mp3");
  EXPECT_EQ(to_lower_full("İ"), "i\u0307");  // the full mapping may lengthen the text
  EXPECT_EQ(to_lower_full("I"), "i");        // no Turkish rule
}

}  // namespace
}  // namespace qc
