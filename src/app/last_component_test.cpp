/*
 * Runs last_component over a table of paths and compares the name and the parent it finds. The
 * table covers doubled and trailing separators, "." and ".." components, roots, backslashes and
 * bytes that are not UTF-8.
 */
#include "app/last_component.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qc {
namespace {

TEST(LastComponent, ReadsThePathAsTheUserMeansIt) {
  struct Case {
    std::string_view path;
    std::string_view name;
    std::optional<std::string_view> parent;
  };
  // A named string because the table holds only views, which must not outlive their text.
  const std::string odd = "dir/\xff\xfe.cbz";
  // An empty parent and an absent one differ: "." stops with the parent "", whereas "/." steps on
  // to its parent "/", a root, which has none.
  const Case cases[] = {
      {"book.cbz", "book.cbz", ""},
      {"a/b", "b", "a"},
      {"a//b//", "b", "a"},
      {"/b", "b", "/"},
      {"//b", "b", "/"},
      {"/x/Album/.", "Album", "/x"},
      {"/x/Album//././/", "Album", "/x"},
      {"a/.", "a", ""},
      {"/.", "", std::nullopt},
      {".", "", ""},
      {"./", "", ""},
      {"..", "", ""},
      {"/x/..", "", "/x"},
      {"../..", "", ".."},
      {"x/../", "", "x"},
      {"/", "", std::nullopt},
      {"//", "", std::nullopt},
      {"", "", std::nullopt},
      {"a\\b", "a\\b", ""},
      {"a/b\\", "b\\", "a"},
      {".hidden/", ".hidden", ""},
      {odd, "\xff\xfe.cbz", "dir"},
  };
  for (const Case& c : cases) {
    const PathTail got = last_component(c.path);
    EXPECT_EQ(got.name, c.name) << c.path;
    EXPECT_EQ(got.parent, c.parent) << c.path;
  }
}

}  // namespace
}  // namespace qc
