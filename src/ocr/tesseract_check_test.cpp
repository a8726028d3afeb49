#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "ocr/ocr_test_support.h"
#include "ocr/tesseract_check.h"

namespace qc {
namespace {

using test::ScopedPath;
using test::ToolDir;

// A folder with a stand-in `brew`, for the search path of the tests of Homebrew's texts.
class BrewDir : public ToolDir {
 public:
  // Answers `brew --prefix` alone: any other first argument fails the bracket test, so the script
  // prints nothing and exits with 1.
  BrewDir() { script("brew", "[ \"$1\" = --prefix ] && echo /opt/brew"); }
};

// Goes inside a double-quoted printf argument: the shell unescapes the quotes and printf expands
// the line end. The check does not read the count, so (3) need not match the list.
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
  // The \r and the spaces around osd are there to be stripped: names are compared whole, so
  // "eng\r" would otherwise count as missing.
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
  BrewDir dir;
  const ScopedPath path(dir.path().string());
  // Standard output stays empty, so the header is still the first line once both streams are
  // joined, and `exit 1` does not matter because the process did start.
  const std::string tool = dir.script("tesseract", std::string("printf \"") + kHeader + "jpn\\neng\\n\" >&2; exit 1");
  const Result<OcrLanguage> english = check_tesseract_language("en", tool);
  ASSERT_TRUE(english.has_value()) << english.error().text();

  const Result<OcrLanguage> japanese = check_tesseract_language("ja", tool);
  ASSERT_FALSE(japanese.has_value());
  EXPECT_EQ(japanese.error().text(), missing_message("Japanese", "jpn_vert", download("jpn_vert")));
}

TEST(TesseractCheck, NamesEveryMissingPiece) {
  BrewDir dir;
  const ScopedPath path(dir.path().string());
  const std::string tool = dir.script("tesseract", std::string("printf \"") + kHeader + "eng\\n\"");
  const Result<OcrLanguage> chinese = check_tesseract_language("zh", tool);
  ASSERT_FALSE(chinese.has_value());
  EXPECT_EQ(chinese.error().text(),
            missing_message("Chinese (simplified)", "chi_sim, chi_sim_vert",
                            download("chi_sim") + " && " + download("chi_sim_vert")));
  // The user's own text goes into the suggested command only as one quoted word.
  const Result<OcrLanguage> odd = check_tesseract_language("x'$(y)", tool);
  ASSERT_FALSE(odd.has_value());
  // The inner quote of x'$(y) ends the quoted part, follows escaped, and the quoting starts again.
  // In the -o argument the double quotes close before the piece and reopen after it, so the shell
  // expands $(brew --prefix) but not $(y).
  EXPECT_THAT(odd.error().text(),
              ::testing::EndsWith("tessdata/\"'x'\\''$(y)'\".traineddata\" "
                                "https://github.com/tesseract-ocr/tessdata_fast/raw/main/'x'\\''$(y)'.traineddata"));
}

TEST(TesseractCheck, WithoutTesseractTellsHowToInstallIt) {
  BrewDir brew;
  ToolDir debian;
  const std::string sudo = ::geteuid() == 0 ? "" : "sudo ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {brew.path().string(),
       "text layer needs Tesseract OCR (`brew install tesseract`), or pass --no-ocr"},
      {debian.path().string(), "text layer needs Tesseract OCR (`" + sudo +
                                   "apt install tesseract-ocr`), or pass --no-ocr"},
  };
  for (const auto& [search_path, hint] : cases) {
    const ScopedPath path(search_path);
    // The path holds a "/", so PATH is not searched for the program and the start fails in both
    // cases; PATH decides only which hint precedes the system's message.
    const Result<OcrLanguage> language =
        check_tesseract_language("en", (debian.path() / "tesseract").string());
    ASSERT_FALSE(language.has_value());
    EXPECT_EQ(language.error().messages(),
              (std::vector<std::string>{hint, "No such file or directory"}));
  }
}

// Runs the command of the message's second line in the shell, in the folder, with stand-in `curl`
// and `sudo`; gives the arguments `curl` got, one after the other.
std::vector<std::string> downloads_of(const std::string& message, const ToolDir& dir) {
  // One line per argument shows where the shell split them, and >> gathers the calls of a command
  // with several downloads. $0 is the script's own path, so the record lands beside it.
  dir.script("curl", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"");
  dir.script("sudo", "exec \"$@\"");
  const size_t line_2 = message.find("\n  ");
  if (line_2 == std::string::npos) return {"no second line"};
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", message.substr(line_2 + 3)};
  spec.extra_env = {{"PATH", dir.path().string()}};
  spec.working_dir = dir.path();
  const test::Outcome run = test::run_program(std::move(spec));
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string written = test::read_text(dir / "curl.args");
  std::vector<std::string> args;
  for (std::string_view line : split_lines(written)) {
    if (!line.empty()) args.emplace_back(line);
  }
  return args;
}

TEST(TesseractCheck, WithoutBrewNamesDebianPackagesAndTesseractsOwnFolder) {
  ToolDir dir;
  const std::string sudo = ::geteuid() == 0 ? "" : "sudo ";
  test::write_text(
      dir / "listing",
      "List of available languages in \"/usr/share/tesseract-ocr/5/tessdata/\" (2):\njpn\neng\n");
  // `cat` needs its full path, because the search path set next holds nothing but the folder.
  const std::string tool = dir.script("tesseract", "/bin/cat " + (dir / "listing").string());
  const ScopedPath path(dir.path().string());
  const Result<OcrLanguage> japanese = check_tesseract_language("ja", tool);
  ASSERT_FALSE(japanese.has_value());
  const std::string address =
      "https://github.com/tesseract-ocr/tessdata_fast/raw/main/jpn_vert.traineddata";
  // jpn_vert becomes jpn-vert in the package name but keeps its underscore in the file name, and
  // the folder's final slash is not doubled.
  EXPECT_EQ(japanese.error().text(),
            "Tesseract has no data for Japanese (jpn_vert). Install all languages with `" + sudo +
                "apt install tesseract-ocr-all`, or just this one with `" + sudo +
                "apt install tesseract-ocr-jpn-vert`, or download it with:\n  " + sudo +
                "curl -L -o /usr/share/tesseract-ocr/5/tessdata/jpn_vert.traineddata " + address);
  EXPECT_EQ(downloads_of(japanese.error().text(), dir),
            (std::vector<std::string>{
                "-L", "-o", "/usr/share/tesseract-ocr/5/tessdata/jpn_vert.traineddata", address}));
}

TEST(TesseractCheck, TheFolderTesseractNamesReachesCurlAsOneArgument) {
  // The check cuts the header at its first and last quote, so the quotes inside the first folder
  // stay part of its name.
  for (const std::string folder :
       {"/data/my tess'data \"$(echo >pwned)\"/ `echo >pwned`;x", "/data/tessdata"}) {
    ToolDir dir;
    test::write_text(dir / "listing",
                     "List of available languages in \"" + folder + "\" (1):\neng\n");
    const std::string tool = dir.script("tesseract", "/bin/cat " + (dir / "listing").string());
    const ScopedPath path(dir.path().string());
    const Result<OcrLanguage> chinese = check_tesseract_language("zh", tool);
    ASSERT_FALSE(chinese.has_value());
    const std::string address = "https://github.com/tesseract-ocr/tessdata_fast/raw/main/";
    EXPECT_EQ(
        downloads_of(chinese.error().text(), dir),
        (std::vector<std::string>{
            "-L", "-o", folder + "/chi_sim.traineddata", address + "chi_sim.traineddata", "-L",
            "-o", folder + "/chi_sim_vert.traineddata", address + "chi_sim_vert.traineddata"}));
    // Had the shell run either `echo`, its file would lie here, in the command's working folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  }
}

TEST(TesseractCheck, WithBrewTheDownloadGoesIntoItsPrefix) {
  BrewDir dir;
  const std::string tool = dir.script("tesseract", std::string("printf \"") + kHeader + "eng\"");
  const ScopedPath path(dir.path().string());
  const Result<OcrLanguage> korean = check_tesseract_language("ko", tool);
  ASSERT_FALSE(korean.has_value());
  EXPECT_EQ(downloads_of(korean.error().text(), dir),
            (std::vector<std::string>{
                "-L", "-o", "/opt/brew/share/tessdata/kor.traineddata",
                "https://github.com/tesseract-ocr/tessdata_fast/raw/main/kor.traineddata"}));
}

TEST(TesseractCheck, FindsTesseractOnTheSearchPath) {
  ToolDir dir;
  dir.script("tesseract", std::string("printf \"") + kHeader + "fra\\n\"");
  const ScopedPath path(dir.path().string());
  EXPECT_TRUE(check_tesseract_language("French").has_value());
  EXPECT_FALSE(check_tesseract_language("en").has_value());
}

// Needs a real Tesseract with English data on the search path. qqq appears twice in the message
// because text without a table row serves as both name and code.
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
