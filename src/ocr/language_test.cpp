/*
 * Pins how language texts are matched to table rows, what tag each yields for the PDF, and the
 * order of the menu entries. The expectations rest on the real table, so changing its rows can
 * mean changing them too.
 */
#include "ocr/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/language_tag.h"

namespace qc {
namespace {

TEST(LanguageLookup, FindsTheFirstRowByCodeTesseractCodeOrName) {
  for (const char* text : {"EN", " en ", "eng", "English", " English ", "ENGLISH"}) {
    const LanguageRow* row = find_language(text);
    ASSERT_NE(row, nullptr) << text;
    EXPECT_EQ(row->tesseract, "eng") << text;
  }
  EXPECT_EQ(find_language("jpn_vert+jpn")->name, "Japanese");
  EXPECT_EQ(find_language("japanese")->name, "Japanese");
  EXPECT_EQ(find_language("Chinese (Traditional)")->code, "zh-tw");
  // No row matches, and a miss is a null pointer, not a default language.
  EXPECT_EQ(find_language("ben"), nullptr);
  EXPECT_EQ(find_language("jpn"), nullptr);  // only the whole Tesseract code of a row matches
  EXPECT_EQ(language_key("\tPT-BR "), "pt-br");
}

// Everything after the first "-" is capitalised, not just the region: sr-latn-rs gives sr-LATN-RS.
// Texts without a row, such as xyz, pass through.
TEST(LanguageTag, UsesTheShortCodeWithItsRegionInCapitals) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh-tw", "zh-TW"},   {"Chinese (traditional)", "zh-TW"}, {"chi_tra+chi_tra_vert", "zh-TW"},
      {"English", "en"},    {" EN ", "en"},                     {"pt-br", "pt-BR"},
      {"sr-latn-rs", "sr-LATN-RS"}, {"nld", "nl"},              {"xyz", "xyz"},
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(to_language_tag(text), tag) << text;
}

TEST(LanguageMenu, OneEntryPerRowInTableOrder) {
  const std::vector<std::string> entries = language_menu_entries();
  ASSERT_EQ(entries.size(), 29u);
  EXPECT_EQ(entries.front(), "en English");
  // Index 27 is the last but one of the 29 entries.
  EXPECT_EQ(entries[27], "zh-tw Chinese (traditional)");
  EXPECT_EQ(entries.back(), "ko Korean");
}

}  // namespace
}  // namespace qc
