/*
 * Compares the install texts character for character, using fixed InstallSystem values so that the
 * results do not depend on the machine running the tests. Package names derived from the language
 * table are held against a fixed list, and the remaining tests spell out whole messages. A change
 * of wording, blanks or quoting in the hints therefore has to be repeated here.
 */
#include "ocr/install_hint.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "ocr/language.h"

namespace qc {
namespace {

// Debian 12's packages for the data files of the built-in languages, as `apt-cache search
// tesseract-ocr-` lists them.
const std::set<std::string> kDebianDataPackages = {
    "tesseract-ocr-ara",          "tesseract-ocr-ces",      "tesseract-ocr-chi-sim",
    "tesseract-ocr-chi-sim-vert", "tesseract-ocr-chi-tra",  "tesseract-ocr-chi-tra-vert",
    "tesseract-ocr-dan",          "tesseract-ocr-deu",      "tesseract-ocr-ell",
    "tesseract-ocr-eng",          "tesseract-ocr-fas",      "tesseract-ocr-fin",
    "tesseract-ocr-fra",          "tesseract-ocr-heb",      "tesseract-ocr-hin",
    "tesseract-ocr-hun",          "tesseract-ocr-ind",      "tesseract-ocr-ita",
    "tesseract-ocr-jpn",          "tesseract-ocr-jpn-vert", "tesseract-ocr-kor",
    "tesseract-ocr-nld",          "tesseract-ocr-nor",      "tesseract-ocr-pol",
    "tesseract-ocr-por",          "tesseract-ocr-ron",      "tesseract-ocr-rus",
    "tesseract-ocr-spa",          "tesseract-ocr-swe",      "tesseract-ocr-tur",
    "tesseract-ocr-ukr",          "tesseract-ocr-vie",
};

// Ties the language table to the package list in both directions: a new language with a new data
// file needs its package added to the list, and a removed one needs it taken out.
TEST(InstallHint, EveryBuiltInDataFileHasItsDebianPackage) {
  std::set<std::string> packages;
  for (const LanguageRow& row : language_table()) {
    // A row may need several data files, each with its own package: "jpn_vert+jpn" gives
    // tesseract-ocr-jpn-vert and tesseract-ocr-jpn.
    for (std::string_view piece : split_at(row.tesseract, '+')) {
      const std::string package = debian_data_package(piece);
      EXPECT_TRUE(kDebianDataPackages.contains(package)) << piece << " -> " << package;
      packages.insert(package);
    }
  }
  // The loop catches derived names that the list lacks; this comparison also catches list entries
  // that no row leads to. Being a set, it ignores a package reached twice.
  EXPECT_EQ(packages, kDebianDataPackages);
  // No listed package comes from this code, so it is checked apart; its capital L exercises the
  // lower-casing.
  EXPECT_EQ(debian_data_package("srp_Latn"), "tesseract-ocr-srp-latn");
}

// The values are given in field order: brew, then root.
constexpr InstallSystem kBrew{true, false};
constexpr InstallSystem kDebianUser{false, false};
constexpr InstallSystem kDebianRoot{false, true};

// Ends in "/", so the expected texts append the file name directly. It is written out again here,
// so a changed download address makes these tests fail.
constexpr std::string_view kAddress = "https://github.com/tesseract-ocr/tessdata_fast/raw/main/";

TEST(InstallHint, TesseractItself) {
  EXPECT_EQ(tesseract_missing_hint(kBrew),
            "text layer needs Tesseract OCR (`brew install tesseract`), or pass --no-ocr");
  EXPECT_EQ(tesseract_missing_hint(kDebianUser),
            "text layer needs Tesseract OCR (`sudo apt install tesseract-ocr`), or pass --no-ocr");
  EXPECT_EQ(tesseract_missing_hint(kDebianRoot),
            "text layer needs Tesseract OCR (`apt install tesseract-ocr`), or pass --no-ocr");
}

TEST(InstallHint, MissingDataInEachForm) {
  // The messages keep the order given here, with jpn_vert before jpn; nothing sorts the pieces.
  const std::vector<std::string_view> japanese = {"jpn_vert", "jpn"};
  // Case keeps only a view of the folder, so this string has to outlive the cases. Its final "/"
  // must not be doubled in the expected paths.
  const std::string folder = "/usr/share/tesseract-ocr/5/tessdata/";
  const std::string head =
      "Tesseract has no data for Japanese (jpn_vert, jpn). Install all languages with ";
  struct Case {
    InstallSystem system;
    std::optional<std::string_view> folder;
    std::string expected;
  };
  // The four cases cover each way through missing_data_hint: brew, a folder as user and as root,
  // and no folder. For root, sudo is gone from the apt and curl commands alike.
  const std::vector<Case> cases = {
      // Homebrew's form whatever Tesseract names.
      {kBrew, folder,
       head +
           "`brew install tesseract-lang`, or just this one with:\n  curl -L -o \"$(brew "
           "--prefix)/share/tessdata/"
           "jpn_vert.traineddata\" " +
           std::string(kAddress) +
           "jpn_vert.traineddata && curl -L -o \"$(brew "
           "--prefix)/share/tessdata/jpn.traineddata\" " +
           std::string(kAddress) + "jpn.traineddata"},
      {kDebianUser, folder,
       head +
           "`sudo apt install tesseract-ocr-all`, or just this one with `sudo apt install "
           "tesseract-ocr-jpn-vert "
           "tesseract-ocr-jpn`, or download it with:\n  sudo curl -L -o " +
           folder + "jpn_vert.traineddata " + std::string(kAddress) +
           "jpn_vert.traineddata && sudo curl -L -o " + folder + "jpn.traineddata " +
           std::string(kAddress) + "jpn.traineddata"},
      // A folder without its final "/" gets one.
      {kDebianRoot, "/opt/tessdata",
       head +
           "`apt install tesseract-ocr-all`, or just this one with `apt install "
           "tesseract-ocr-jpn-vert "
           "tesseract-ocr-jpn`, or download it with:\n  curl -L -o "
           "/opt/tessdata/jpn_vert.traineddata " +
           std::string(kAddress) +
           "jpn_vert.traineddata && curl -L -o /opt/tessdata/jpn.traineddata " +
           std::string(kAddress) + "jpn.traineddata"},
      // Older Tesseracts name no folder: the packages are the only way.
      {kDebianUser, std::nullopt,
       head + "`sudo apt install tesseract-ocr-all`, or just this one with:\n  sudo apt install "
              "tesseract-ocr-jpn-vert tesseract-ocr-jpn"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(missing_data_hint(c.system, "Japanese", japanese, c.folder), c.expected);
}

// Uses texts full of shell syntax to pin where the quotes go in each command. The strings are only
// compared, never run.
TEST(InstallHint, OutsideTextStaysOneShellWord) {
  // The quote, the dollar sign and the parentheses each keep this code from passing as a plain
  // word.
  const std::vector<std::string_view> odd = {"x'$(y)"};
  // In the address only the piece is quoted; the plain text on both sides joins it to form one
  // shell word.
  const std::string address = std::string(kAddress) + "'x'\\''$(y)'.traineddata";
  // A data folder with a blank, quotes and a command substitution in it.
  const std::string message = missing_data_hint(
      kDebianRoot, "x'$(y)", odd, std::string_view("/home/a b/it's \"$(rm -rf ~)\"/"));
  // Three quotings meet here: the package name as a whole, the folder and file name as one path,
  // and the piece alone inside the address. The sentence in front shows the code unquoted.
  EXPECT_EQ(message,
            "Tesseract has no data for x'$(y) (x'$(y)). Install all languages with `apt install "
            "tesseract-ocr-all`, "
            "or just this one with `apt install 'tesseract-ocr-x'\\''$(y)'`, or download it "
            "with:\n  curl -L -o "
            "'/home/a b/it'\\''s \"$(rm -rf ~)\"/x'\\''$(y).traineddata' " +
                address);
  // The file name sits in a double-quoted string here, so that string is closed before the
  // single-quoted piece and reopened after it.
  EXPECT_EQ(missing_data_hint(kBrew, "x'$(y)", odd, std::nullopt),
            "Tesseract has no data for x'$(y) (x'$(y)). Install all languages with `brew install "
            "tesseract-lang`, or "
            "just this one with:\n  curl -L -o \"$(brew "
            "--prefix)/share/tessdata/\"'x'\\''$(y)'\".traineddata\" " +
                address);
}

}  // namespace
}  // namespace qc
