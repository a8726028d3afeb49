/*
 * Sends real files, folders and archives through open_input and checks which reader took them by
 * the paths that come back. Inputs lie directly below the test's root and extracted pages below
 * its run folder, so a path alone tells an original file from an extracted one. The archive tests
 * need the zip and 7z programs to build their fixtures.
 */
#include "input/input.h"

#include <gtest/gtest.h>

#include "input/input_test_support.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::loading_spinner;
using test::run_ok;
using test::TempDirTest;
using test::write_text;

class OpenInput : public TempDirTest {
 protected:
  void SetUp() override {
    // The base class must be set up first, since temp_ is built from root().
    TempDirTest::SetUp();
    temp_ = root() / "run";
    fs::create_directories(temp_);
  }
  Result<PageList> open(const fs::path& input) {
    // The 300 is the PDF resolution; it has no effect in these tests, as none of them opens a PDF.
    return open_input(input, temp_, 300, loading_spinner());
  }
  fs::path temp_;
};

TEST_F(OpenInput, ASingleImageIsItsOwnOnlyPageUnread) {
  // The content is no image, so success shows that the page is accepted by its name and not
  // decoded.
  write_text(root() / "Scan.JPG", "not really a JPEG");
  auto pages = open(root() / "Scan.JPG");
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_EQ(*pages, (PageList{root() / "Scan.JPG"}));
}

TEST_F(OpenInput, ReadsZipArchivesByTheirExtensionInAnyCase) {
  write_text(root() / "src" / "b.png");
  write_text(root() / "src" / "a.jpg");
  // Running zip inside src keeps the entry names bare, and b.png is named first so that the order
  // of the result cannot come from the command line.
  run_ok("zip", {"-q", (root() / "Issue.CBZ").string(), "b.png", "a.jpg"}, root() / "src");
  auto pages = open(root() / "Issue.CBZ");
  ASSERT_TRUE(pages) << pages.error().text();
  // Pages are renamed by their place in the sorted list and keep their extension: a.jpg becomes
  // 00000.jpg, b.png becomes 00001.png.
  EXPECT_EQ(*pages, (PageList{temp_ / "00000.jpg", temp_ / "00001.png"}));
}

TEST_F(OpenInput, HandsOtherArchivesToTheTools) {
  write_text(root() / "src" / "p2.png");
  write_text(root() / "src" / "p1.png");
  run_ok("7z", {"a", "-bd", "-bso0", (root() / "book.cb7").string(), "p2.png", "p1.png"},
         root() / "src");
  auto pages = open(root() / "book.cb7");
  ASSERT_TRUE(pages) << pages.error().text();
  // Unlike ZIP pages, these keep the names they had in the archive.
  EXPECT_EQ(*pages, (PageList{temp_ / "archive" / "p1.png", temp_ / "archive" / "p2.png"}));
}

TEST_F(OpenInput, WalksAFolderWhateverItsName) {
  write_text(root() / "pages.zip" / "1.png");
  fs::create_directory_symlink(root() / "pages.zip", root() / "link");
  for (const char* name : {"pages.zip", "link"}) {
    auto pages = open(root() / name);
    ASSERT_TRUE(pages) << pages.error().text();
    // The page path starts with the name the user gave, so through the link it is link/1.png and
    // not the target's path.
    EXPECT_EQ(*pages, (PageList{root() / name / "1.png"}));
  }
}

TEST_F(OpenInput, RefusesWhatItCannotRead) {
  struct Case {
    std::string name;
    std::string error;
  };
  // Only the part after the last dot counts: book.tar.gz is refused as gz although tar is
  // accepted. No dot and a trailing dot give the same empty type.
  const Case cases[] = {
      {"book.tar.gz", "unsupported input type '.gz'"},
      {"notes", "unsupported input type '.'"},
      {"ch1.", "unsupported input type '.'"},
      {"Story.TXT", "unsupported input type '.txt'"},
  };
  for (const auto& c : cases) {
    write_text(root() / c.name);
    auto pages = open(root() / c.name);
    ASSERT_FALSE(pages) << c.name;
    EXPECT_EQ(pages.error().text(), c.error);
  }
  auto missing = open(root() / "missing.cbz");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "input not found: " + (root() / "missing.cbz").string());
  // The name alone would pass as an image, so the refusal shows that existence is checked before
  // the extension.
  fs::create_symlink(root() / "gone.png", root() / "dangling.png");
  EXPECT_FALSE(open(root() / "dangling.png"));
}

}  // namespace
}  // namespace qc
