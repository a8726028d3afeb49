/*
 * Checks the stem taken from an input path and the default output path built on it, each with a
 * table of inputs and expected texts. The paths are only handled as text, so none of them has to
 * exist.
 */
#include "app/output_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qc {
namespace {

// The cut is at the last dot unless that dot leads the name: "..." gives ".." and "..cbz" gives
// ".", but ".hidden" stays whole. In "\xc3(" the first byte announces a second one that "(" cannot
// be, so there is no stem; the bad byte in "\xff/b.c" lies in the folder and does not count.
TEST(FileStemText, FollowsTheLastComponent) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"book.cbz", "book"},
      {"/x/vol.1.cbr", "vol.1"},
      {"/x/Album/", "Album"},
      {"/x/Album//.", "Album"},
      {"/x/.hidden", ".hidden"},
      {"/x/name.", "name"},
      {"/x/plain", "plain"},
      {"/x/..", std::nullopt},
      {".", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {std::string("/x/\xc3("), std::nullopt},
      {"a\\b.cbz", "a\\b"},
      {"x.cbz/.", "x"},
      {"...", ".."},
      {"/x/..cbz", "."},
      {std::string("\xff/b.c"), "b"},
      {"x/.hidden.cbz", ".hidden"},
  };
  for (const auto& [input, stem] : cases) EXPECT_EQ(file_stem_text(input), stem) << input;
}

TEST(MakeDefaultOutputPath, NamesTheOutputAfterTheInputNextToIt) {
  struct Case {
    const char* input;
    OutputFormat format;
    const char* expected;
  };
  // "/x/.." has no name but does have the parent "/x", so "comic" lands in that folder.
  const std::vector<Case> cases = {
      {"book.cbz", OutputFormat::Pdf, "book_quillcut.pdf"},
      {"/x/vol.1.cbr", OutputFormat::Cbz, "/x/vol.1_quillcut.cbz"},
      {"/x/Album/", OutputFormat::Images, "/x/Album_quillcut"},
      {"/x/.hidden", OutputFormat::Pdf, "/x/.hidden_quillcut.pdf"},
      {"/x/name.", OutputFormat::Pdf, "/x/name_quillcut.pdf"},
      {"/book.pdf", OutputFormat::Cbz, "/book_quillcut.cbz"},
      {"a//b.zip", OutputFormat::Pdf, "a/b_quillcut.pdf"},
      {"/x/..", OutputFormat::Pdf, "/x/comic_quillcut.pdf"},
      {".", OutputFormat::Images, "comic_quillcut"},
      {"/", OutputFormat::Pdf, "./comic_quillcut.pdf"},
      {"", OutputFormat::Cbz, "./comic_quillcut.cbz"},
  };
  // Comparing the native text is stricter than comparing paths, which would treat "a//b" and "a/b"
  // as equal.
  for (const Case& c : cases)
    EXPECT_EQ(make_default_output_path(c.input, c.format).native(), c.expected) << c.input;

  // A stem that is not UTF-8 gives way to "comic", in the input's own folder.
  EXPECT_EQ(make_default_output_path(std::string("/x/\xff.cbz"), OutputFormat::Pdf).native(),
            "/x/comic_quillcut.pdf");
}

}  // namespace
}  // namespace qc
