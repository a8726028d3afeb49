/*
 * Feeds sample words and boxes to split_ocr_word and split_tall_word and checks the texts and
 * boxes that come back. A table covers cutting, trimming, letter case and the horizontal share in
 * a flat box; the tests after it turn to the cut into one box per character, which split_ocr_word
 * applies last, to its finished pieces.
 */
#include "ocr/word_split.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

struct Piece {
  std::string text;
  float x;
  float w;
};

struct SplitCase {
  std::string input;
  std::vector<Piece> expected;
};

class SplitOcrWord : public ::testing::TestWithParam<SplitCase> {};

// Every case uses the box x = 100, y = 50, w = 60, h = 20, too flat to be split per character.
TEST_P(SplitOcrWord, CutsTrimsAndSharesTheBox) {
  const SplitCase& c = GetParam();
  const std::vector<OcrWord> words = split_ocr_word(c.input, 100, 50, 60, 20);
  ASSERT_EQ(words.size(), c.expected.size()) << c.input;
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].text, c.expected[i].text) << c.input;
    // Some expected shares are rounded (60 * 4 / 11 is written 21.82), hence the tolerance; y and
    // h pass through unchanged and are compared exactly.
    EXPECT_NEAR(words[i].x, c.expected[i].x, 0.05) << c.input;
    EXPECT_NEAR(words[i].w, c.expected[i].w, 0.05) << c.input;
    EXPECT_EQ(words[i].y, 50.0f);
    EXPECT_EQ(words[i].h, 20.0f);
  }
}

// Shares count characters before trimming: "and/or" has 6, so each is 10 wide and "or", from index
// 4, starts at 140. "WHAT?!" loses its marks but keeps all 60.
INSTANTIATE_TEST_SUITE_P(
    Examples, SplitOcrWord,
    ::testing::Values(
        SplitCase{"and/or", {{"and", 100, 30}, {"or", 140, 20}}},
        SplitCase{"WHAT?!", {{"what", 100, 60}}},
        SplitCase{"well--known", {{"well", 100, 21.82f}, {"known", 132.73f, 27.27f}}},
        SplitCase{"...really", {{"really", 100, 60}}},
        SplitCase{"1/2", {}},
        SplitCase{"--", {}},
        SplitCase{"", {}},
        SplitCase{"/\u2014\u2026", {}},
        SplitCase{"T-shirt", {{"T-shirt", 100, 60}}},
        SplitCase{"a\u2013b", {{"a\u2013b", 100, 60}}},            // an en dash does not split
        SplitCase{"ab---cd", {{"ab", 100, 120.0f / 7}, {"cd", 100 + 300.0f / 7, 120.0f / 7}}},
        SplitCase{"yes\u2014no\u2026", {{"yes", 100, 180.0f / 7}, {"no", 100 + 240.0f / 7, 120.0f / 7}}},
        SplitCase{"MP3", {{"mp3", 100, 60}}},
        SplitCase{"Ok", {{"Ok", 100, 60}}},
        SplitCase{"I", {{"I", 100, 60}}},
        SplitCase{"3D", {{"3D", 100, 60}}},
        SplitCase{"McDONALD", {{"McDONALD", 100, 60}}},
        SplitCase{"\"ΟΔΟΣ!\"", {{"οδος", 100, 60}}},
        SplitCase{"!!!", {}}));

TEST(SplitOcrWord, TallPieceBecomesOneBoxPerCharacterTopToBottom) {
  // Case is settled on the whole piece before the cut; single capitals cut first would have stayed
  // capitals.
  const std::vector<OcrWord> words = split_ocr_word("ABC", 5, 10, 10, 40);
  ASSERT_EQ(words.size(), 3u);
  const char* letters[] = {"a", "b", "c"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(words[i].text, letters[i]);
    EXPECT_EQ(words[i].x, 5.0f);
    EXPECT_EQ(words[i].w, 10.0f);
    EXPECT_FLOAT_EQ(words[i].y, 10 + static_cast<float>(i) * 40.0f / 3);
    EXPECT_FLOAT_EQ(words[i].h, 40.0f / 3);
  }
}

TEST(SplitTallWord, KeepsPiecesAtTheRatioAndSingleCharacters) {
  // The comparison is strict: 15 is not above 1.5 * 10, while 16 below is.
  EXPECT_EQ(split_tall_word(OcrWord{"ab", 0, 0, 10, 15}).size(), 1u);    // exactly 1.5
  EXPECT_EQ(split_tall_word(OcrWord{"語", 0, 0, 10, 500}).size(), 1u);   // one character
  EXPECT_EQ(split_tall_word(OcrWord{"日本語", 0, 0, 10, 16}).size(), 3u);
}

TEST(SplitTallWord, CountsCharactersOfTheLowerCasedText) {
  // "İİ" lower-cases to four characters (i and a combining dot, twice).
  const std::vector<OcrWord> words = split_ocr_word("İİ", 0, 0, 10, 40);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].text, "i");
  EXPECT_EQ(words[1].text, "\u0307");
  // Four characters make the step 40 / 4 = 10, so the last starts at 30; counting the two capitals
  // would give steps of 20.
  EXPECT_FLOAT_EQ(words[3].y, 30);
}

}  // namespace
}  // namespace qc
