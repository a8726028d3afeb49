#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ocr/ocr_test_support.h"
#include "ocr/tesseract_check.h"

namespace qc {
namespace {

using testing::ScopedPath;
using testing::ToolDir;

constexpr const char* kHeader = "List of available languages in \\\"/usr/share/tessdata/\\\" (3):\\n";

std::string missing_message(const std::string& name, const std::string& pieces, const std::string& commands) {
  return "Tesseract has no data for " + name + " (" + pieces +
         "). Install all languages with `brew install tesseract-lang`, or just this one with:\n  " + commands;
}

std::string download(const std::string& piece) {
  return "curl -L -o \"$(brew --prefix)/share/tessdata/" + piece +
         ".traineddata\" https://github.com/tesseract-ocr/tessdata_fast/raw/main/" + piece + ".traineddata";
}

TEST(TesseractCheck, ResolvesTheLanguageWhenItsDataIsListed) {
  ToolDir dir;
  const std::string tool = dir.script("tesseract", std::string("printf \"") + kHeader + "eng\\r\\n osd \\nben\\n\"");
  for (const char* text : {"EN", " English ", "eng", "ENGLISH"}) {
    const Result<OcrLanguage> language = check_tesseract_language(text, tool);
    ASSERT_TRUE(language.has_value()) << language.error().text();
    EXPECT_EQ(language->code, "eng");
    EXPECT_EQ(language->name, "English");
  }
  const Result<OcrLanguage> bengali = check_tesseract_language(" BEN ", tool);
  ASSERT_TRUE(bengali.has_value());
  EXPECT_EQ(bengali->code, "ben");
  EXPECT_EQ(bengali->name, "ben");
}

TEST(TesseractCheck, ReadsAListOnStandardErrorAndIgnoresTheExitStatus) {
  ToolDir dir;
  const std::string tool = dir.script("tesseract", std::string("printf \"") + kHeader + "jpn\\neng\\n\" >&2; exit 1");
  const Result<OcrLanguage> english = check_tesseract_language("en", tool);
  ASSERT_TRUE(english.has_value()) << english.error().text();

  const Result<OcrLanguage> japanese = check_tesseract_language("ja", tool);
  ASSERT_FALSE(japanese.has_value());
  EXPECT_EQ(japanese.error().text(), missing_message("Japanese", "jpn_vert", download("jpn_vert")));
}

TEST(TesseractCheck, NamesEveryMissingPiece) {
  ToolDir dir;
  const std::string tool = dir.script("tesseract", std::string("printf \"") + kHeader + "eng\\n\"");
  const Result<OcrLanguage> chinese = check_tesseract_language("zh", tool);
  ASSERT_FALSE(chinese.has_value());
  EXPECT_EQ(chinese.error().text(),
            missing_message("Chinese (simplified)", "chi_sim, chi_sim_vert",
                            download("chi_sim") + " && " + download("chi_sim_vert")));
  // The user's own text goes into the suggested command only as one quoted word.
  const Result<OcrLanguage> odd = check_tesseract_language("x'$(y)", tool);
  ASSERT_FALSE(odd.has_value());
  EXPECT_THAT(odd.error().text(),
              ::testing::EndsWith("tessdata/\"'x'\\''$(y)'\".traineddata\" "
                                "https://github.com/tesseract-ocr/tessdata_fast/raw/main/'x'\\''$(y)'.traineddata"));
}

TEST(TesseractCheck, WithoutTesseractTellsHowToInstallIt) {
  ToolDir dir;
  const Result<OcrLanguage> language = check_tesseract_language("en", (dir.path() / "tesseract").string());
  ASSERT_FALSE(language.has_value());
  EXPECT_EQ(language.error().messages(),
            (std::vector<std::string>{"text layer needs Tesseract OCR (`brew install tesseract`), or pass --no-ocr",
                                      "No such file or directory"}));
}

TEST(TesseractCheck, FindsTesseractOnTheSearchPath) {
  ToolDir dir;
  dir.script("tesseract", std::string("printf \"") + kHeader + "fra\\n\"");
  const ScopedPath path(dir.path().string());
  EXPECT_TRUE(check_tesseract_language("French").has_value());
  EXPECT_FALSE(check_tesseract_language("en").has_value());
}

TEST(TesseractCheck, AgainstTheInstalledTesseract) {
  const Result<OcrLanguage> english = check_tesseract_language("en");
  ASSERT_TRUE(english.has_value()) << english.error().text();
  EXPECT_EQ(english->code, "eng");
  const Result<OcrLanguage> made_up = check_tesseract_language("qqq");
  ASSERT_FALSE(made_up.has_value());
  EXPECT_THAT(made_up.error().text(), ::testing::StartsWith("Tesseract has no data for qqq (qqq)."));
}

}  // namespace
}  // namespace qc
