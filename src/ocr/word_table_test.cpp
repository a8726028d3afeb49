/*
 * Feeds hand-written tables to read_word_table and hand-made word lists to join_hyphenated_words,
 * and compares what comes back. The table tests build rows as text, put a header line before them
 * where the reader expects one, and pair them with a small synthetic grey image, so that a row's
 * fate hangs on its own fields or on known pixels. The joining tests skip the table and state
 * block, paragraph and line directly, since these and the text are what joining looks at.
 */
#include "ocr/word_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

// The reader drops the first line by its position and never looks at these names.
constexpr const char* kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

// A word row of the table: block, paragraph and line, the box, the confidence and the text.
std::string row(std::string confidence, std::string text, int line = 1, std::string box = "10\t10\t50\t20",
                int block = 1, int paragraph = 1) {
  // The box arrives as one string with its own three tabs and so fills four fields. Confidence is
  // text as well, which lets a case pass something that is no number.
  return "5\t1\t" + std::to_string(block) + "\t" + std::to_string(paragraph) + "\t" + std::to_string(line) +
         "\t1\t" + box + "\t" + confidence + "\t" + text + "\n";
}

std::vector<std::string> kept_texts(const std::string& rows, const Image& grey) {
  std::vector<std::string> texts;
  for (const TsvWord& word : read_word_table(kHeader + rows, grey)) texts.push_back(word.text);
  return texts;
}

Image grey_image(uint32_t width, uint32_t height, uint8_t value) {
  return Image{width, height, PixelLayout::Grey, std::vector<uint8_t>(size_t{width} * height, value)};
}

// Every pixel is 255, above the limit of 140, so on this page a box fails the brightness check
// only when nothing of it is left after clipping.
const Image& white_page() {
  static const Image page = grey_image(200, 100, 255);
  return page;
}

struct FilterCase {
  std::string row;
  bool kept;
};

class WordTableFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(WordTableFilter, KeepsConfidentLetteredBrightRows) {
  const std::vector<std::string> texts = kept_texts(GetParam().row, white_page());
  EXPECT_EQ(texts.size(), GetParam().kept ? 1u : 0u) << GetParam().row;
}

// "A1B2C" has 3 letters in 5 characters, just the 0.6 share needed (5 * 0.6 = 3); a sixth
// character raises the need to 3.6 and the row goes. "OK" has two letters, too few below
// confidence 80. The tab in " \t" starts a 13th field, so the text is a lone space, trimmed to
// nothing. The box at -20, -5 still covers x 0 to 20 and y 0 to 15. The level is compared as text,
// so "5.0" and " 5" are not word rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordTableFilter,
    ::testing::Values(FilterCase{row("44.99", "Hello"), false},
                      FilterCase{row("45", "Hello"), true},
                      FilterCase{row("79", "OK"), false},
                      FilterCase{row("80", "OK"), true},
                      FilterCase{row("95", "A1B2C"), true},
                      FilterCase{row("95", "A1B2C3"), false},
                      FilterCase{row("95", "!!!"), false},
                      FilterCase{row("95", " \t"), false},
                      FilterCase{row("nan", "Hello"), false},
                      FilterCase{row("abc", "Hello"), false},
                      FilterCase{row("+9.5e1", "Hello"), true},
                      FilterCase{row("1e50", "Hello"), true},  // beyond a float: infinity
                      FilterCase{row("INF", "OK"), true},
                      FilterCase{row("-inf", "Hello"), false},
                      FilterCase{row("95 ", "Hello"), false},  // fields are not trimmed
                      FilterCase{row("95", "Hello", 1, "-20\t-5\t40\t20"), true},   // partly outside
                      FilterCase{row("95", "Hello", 1, "190\t90\t50\t50"), true},
                      FilterCase{row("95", "Hello", 1, "300\t10\t50\t20"), false},  // wholly outside
                      FilterCase{row("95", "Hello", 1, "10\t10\t0\t20"), false},    // zero width
                      FilterCase{row("95", "Hello", 1, "10\t10\tx\t20"), false},    // width reads as 0
                      FilterCase{"5\t1\t1\t1\t1\t1\t10\t10\t50\t20\t95\n", false},  // 11 fields
                      FilterCase{"5.0" + row("95", "Hello").substr(1), false},
                      FilterCase{" 5" + row("95", "Hello").substr(1), false},
                      FilterCase{"4" + row("95", "Hello").substr(1), false}));

TEST(WordTable, SkipsTheFirstLineEvenWhenItIsAWordRow) {
  // Both rows would pass the filters, so only its place as first line can remove "First".
  const std::string table = row("95", "First") + row("95", "Second");
  const std::vector<TsvWord> words = read_word_table(table, white_page());
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "Second");
}

TEST(WordTable, KeepsTheUnclippedBoxTrimmedTextAndNumbersWithCarriageReturns) {
  // Block, paragraph and line are 2, 3 and 4, so a mix-up of the fields would show. Clipping
  // serves the brightness check alone; the word keeps its negative corner.
  const std::string table = std::string(kHeader) + "5\t1\t2\t3\t4\t1\t-20\t-5.5\t40\t20\t95\t\u3000Hello \r\n";
  const std::vector<TsvWord> words = read_word_table(table, white_page());
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "Hello");
  EXPECT_EQ(words[0].x, -20.0f);
  EXPECT_EQ(words[0].y, -5.5f);
  EXPECT_EQ(words[0].w, 40.0f);
  EXPECT_EQ(words[0].h, 20.0f);
  EXPECT_EQ(words[0].block, 2u);
  EXPECT_EQ(words[0].paragraph, 3u);
  EXPECT_EQ(words[0].line, 4u);
}

TEST(WordTable, DropsLightLetteringOnDarkGround) {
  // 10 pixels of which exactly 4 are bright pass; 3 of 10 do not.
  Image grey = grey_image(10, 1, 0);
  // 141 is the lowest grey that counts as bright, and 4 / 10 just meets the share of 0.4.
  for (int x = 0; x < 4; ++x) grey.pixels[x] = 141;
  EXPECT_EQ(kept_texts(row("99", "Hello", 1, "0\t0\t10\t1"), grey).size(), 1u);
  // 140 itself is not bright, because the comparison is strict.
  grey.pixels[3] = 140;
  EXPECT_EQ(kept_texts(row("99", "Hello", 1, "0\t0\t10\t1"), grey).size(), 0u);
}

std::vector<TsvWord> words_of(std::vector<std::tuple<const char*, uint32_t, uint32_t, uint32_t>> rows) {
  std::vector<TsvWord> words;
  for (const auto& [text, block, paragraph, line] : rows)
    words.push_back(TsvWord{text, 0, 0, 1, 1, block, paragraph, line});
  return words;
}

std::vector<std::string> joined(std::vector<TsvWord> words) {
  join_hyphenated_words(words);
  std::vector<std::string> texts;
  for (const TsvWord& word : words) texts.push_back(word.text);
  return texts;
}

TEST(HyphenJoining, JoinsAcrossConsecutiveLinesOfOneParagraph) {
  using ::testing::ElementsAre;
  EXPECT_THAT(joined(words_of({{"some-", 1, 1, 3}, {"thing", 1, 1, 4}})), ElementsAre("something", "something"));
  // The first step writes "internation-" to words one and two; the second joins that with "al" and
  // writes to words two and three. The first word is not visited again and keeps the partial text.
  EXPECT_THAT(joined(words_of({{"inter-", 1, 1, 1}, {"nation-", 1, 1, 2}, {"al", 1, 1, 3}})),
              ElementsAre("internation-", "international", "international"));
  EXPECT_THAT(joined(words_of({{"well--", 1, 1, 1}, {"known", 1, 1, 2}})), ElementsAre("well--", "known"));
  // One letter before the hyphen is below the minimum of two.
  EXPECT_THAT(joined(words_of({{"a-", 1, 1, 1}, {"b", 1, 1, 2}})), ElementsAre("a-", "b"));
  EXPECT_THAT(joined(words_of({{"some-", 1, 1, 3}, {"thing", 1, 1, 5}})), ElementsAre("some-", "thing"));
  // Here and in the next case the line number does follow on, so the block or the paragraph alone
  // prevents the join.
  EXPECT_THAT(joined(words_of({{"some-", 1, 1, 3}, {"thing", 2, 1, 4}})), ElementsAre("some-", "thing"));
  EXPECT_THAT(joined(words_of({{"some-", 1, 1, 3}, {"thing", 1, 2, 4}})), ElementsAre("some-", "thing"));
}

}  // namespace
}  // namespace qc
