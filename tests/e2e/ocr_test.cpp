// The text layer through the built binary: real Tesseract words in the PDF, and stand-in Tesseracts
// on the search path for a missing language and a failing page.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "e2e/program_run.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::run_program;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test starts from a freshly drawn page, may change the program's search path through path_,
// and then runs the built binary with quillcut(). Only that run sees path_; the drawing and
// checking tools keep the inherited environment.
class OcrEndToEnd : public test::TempDirTest {
 protected:
  // The folders must exist before the page is drawn into them. A fatal assertion in SetUp makes
  // GoogleTest skip the test body, so no test runs on a page that was not drawn.
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(root() / "pages");
    fs::create_directories(root() / "bin");
    // Two framed panels, each with two lines of lettering.
    const Outcome drawn = tool("convert", {"-size", "1000x1400", "xc:white", "-stroke", "black", "-strokewidth", "6",
                                           "-fill", "white", "-draw", "rectangle 40,40 960,660", "-draw",
                                           "rectangle 40,740 960,1360", "-stroke", "none", "-fill", "black", "-font",
                                           "DejaVu-Sans", "-pointsize", "36", "-annotate", "+120+200",
                                           "HELLO THERE, HOW ARE\nYOU DOING TODAY?", "-annotate", "+120+900",
                                           "I AM FINE, THANK YOU\nVERY MUCH INDEED!", page().string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
  }

  fs::path page() const { return root() / "pages" / "page1.png"; }
  fs::path pdf() const { return root() / "out.pdf"; }

  // A stand-in `tesseract` found before the real one.
  void stand_in(const std::string& body) {
    test::write_script(root() / "bin" / "tesseract", body);
    const char* path = std::getenv("PATH");
    // The search path is tried from left to right, so the script wins over an installed Tesseract
    // while other tools are still found. The value is built from the environment and not from
    // path_, so a second call does not add the folder twice.
    path_ = (root() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
  }

  Outcome quillcut(std::vector<std::string> extra) {
    std::vector<std::string> args = {(root() / "pages").string(), "--device", "kobo-clara", "-o",
                                     pdf().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return tool(QUILLCUT_BINARY, std::move(args), path_);
  }

  static Outcome tool(std::string program, std::vector<std::string> args, const std::string& path = {}) {
    ProcessSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    // An empty path means no override at all: the child keeps the PATH it would have had, instead
    // of being given an empty one.
    if (!path.empty()) spec.extra_env = {{"PATH", path}};
    return run_program(std::move(spec));
  }

  std::string path_;
};

// HasSubstr is case-sensitive and the page is lettered in capitals, so the lower-case words also
// pin down how the layer spells them. The first two come from the upper panel and the last two
// from the lower, so one panel alone cannot pass.
TEST_F(OcrEndToEnd, RecognisedWordsFormTheTextLayer) {
  const Outcome run = quillcut({});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Text layer: English (dictionary lookup enabled)\n"));
  // A first digit of 1 to 9 rejects a count of zero.
  EXPECT_THAT(run.out, ::testing::ContainsRegex("recognised [1-9][0-9]* word\\(s\\)"));
  const Outcome text = tool("pdftotext", {pdf().string(), "-"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* word : {"hello", "today", "thank", "indeed"}) EXPECT_THAT(text.out, HasSubstr(word));
}

// Prints the same listing whatever arguments it gets. It offers osd but no eng, and its header
// names the folder that the download command in the second case below points at.
constexpr const char* kOnlyOsd =
    "printf 'List of available languages in \"/usr/share/tesseract-ocr/5/tessdata/\" "
    "(1):\\nosd\\n'";

// Homebrew's commands where `brew` is on the search path, Debian's packages and Tesseract's own data
// folder where it is not.
TEST_F(OcrEndToEnd, MissingLanguageDataOnlyWarnsUnlessTheLanguageWasAsked) {
  // The expected text depends on who runs the test: root gets the commands without sudo.
  const std::string sudo = ::geteuid() == 0 ? "" : "sudo ";
  const std::string address =
      "https://github.com/tesseract-ocr/tessdata_fast/raw/main/eng.traineddata";
  const std::string head = "Tesseract has no data for English (eng). Install all languages with ";
  const std::vector<std::pair<bool, std::string>> cases = {
      {true, head +
                 "`brew install tesseract-lang`, or just this one with:\n"
                 "  curl -L -o \"$(brew --prefix)/share/tessdata/eng.traineddata\" " +
                 address},
      {false, head + "`" + sudo + "apt install tesseract-ocr-all`, or just this one with `" + sudo +
                  "apt install tesseract-ocr-eng`, or download it with:\n  " + sudo +
                  "curl -L -o /usr/share/tesseract-ocr/5/tessdata/eng.traineddata " + address},
  };
  for (const auto& [brew, missing] : cases) {
    SCOPED_TRACE(brew ? "brew" : "debian");
    stand_in(kOnlyOsd);
    if (brew) {
      test::write_script(root() / "bin" / "brew", "echo /opt/brew");
    } else {
      // The first round left this script behind, and the second has to run without it.
      fs::remove(root() / "bin" / "brew");
      path_ = (root() / "bin").string();  // nothing else, so no `brew` the machine may have
    }
    const Outcome warned = quillcut({});
    ASSERT_EQ(warned.status, 0) << warned.err;
    EXPECT_THAT(warned.err,
                HasSubstr("warning: " + missing + "; continuing without a text layer\n"));
    EXPECT_THAT(warned.out, Not(HasSubstr("Text layer:")));
    EXPECT_THAT(warned.out, HasSubstr("Detected 2 panel(s) (0 doubtful)\n"));

    const Outcome refused = quillcut({"--lang", "en"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err,
                HasSubstr("error: " + missing +
                          "\n(or pass --no-ocr to convert without the dictionary text layer)\n"));
  }
}

TEST_F(OcrEndToEnd, WithoutTesseractTheLanguageAskedForEndsTheRun) {
  const std::string sudo = ::geteuid() == 0 ? "" : "sudo ";
  path_ = (root() / "bin").string();  // an empty folder: no Tesseract, no `brew`
  const Outcome refused = quillcut({"--lang", "en"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err,
              HasSubstr("error: text layer needs Tesseract OCR (`" + sudo +
                        "apt install tesseract-ocr`), or pass --no-ocr: No such file or directory\n"
                        "(or pass --no-ocr to convert without the dictionary text layer)\n"));
}

TEST_F(OcrEndToEnd, AFailingPageEndsTheRunWithItsPath) {
  // The listing succeeds and offers eng, so the language check passes; every other call exits with
  // 3, which moves the failure to the recognition of the page.
  stand_in("[ \"$1\" = --list-langs ] && { printf 'List (1):\\neng\\n'; exit 0; }\nexit 3");
  const Outcome run = quillcut({"--lang", "English"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("error: OCR of " + page().string() + ": tesseract failed on a page\n"));
}

}  // namespace
}  // namespace qc
