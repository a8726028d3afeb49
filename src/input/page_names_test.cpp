/*
 * Checks the extension rules, the comparison and the stable sort on literal names, mostly in
 * tables whose failing rows print their input.
 */
#include "input/page_names.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(LowerExtension, FollowsTheFileNameRules) {
  struct Case {
    std::string_view path;
    std::optional<std::string> extension;
  };
  // A trailing separator is dropped first, so "x/y.Tif/" gives tif, but in "x.jpg/." the name is
  // "." and has no extension. Only the extension must be valid UTF-8, so "\xff.jpg" still gives
  // jpg.
  const Case cases[] = {
      {"Scan.JPG", "jpg"},        {"book.tar.gz", "gz"},     {"dir.d/notes", std::nullopt},
      {"ch1.", std::nullopt},     {".jpg", std::nullopt},    {".a.jpg", "jpg"},
      {"a\\b.PnG", "png"},        {"x/y.Tif/", "tif"},       {"..", std::nullopt},
      {"/", std::nullopt},        {"", std::nullopt},        {"a.\xff", std::nullopt},
      {"page.WebP", "webp"},      {"x.jpg/.", std::nullopt}, {"x.jpg\\", "jpg"},
      {"a.cbz\\b", std::nullopt}, {"d.x/.", std::nullopt},   {"...", std::nullopt},
      {"x/..png", "png"},         {"\xff.jpg", "jpg"},       {"a.b\\..", std::nullopt},
      {"/.png/", std::nullopt},   {"a.JPG//", "jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_extension(c.path), c.extension) << c.path;
}

TEST(IsImagePath, AcceptsTheEightImageExtensionsInAnyCase) {
  for (const char* name : {"a.jpg", "a.JPEG", "a.png", "a.gif", "a.Bmp", "a.tif", "a.TIFF", "a.webp"}) {
    EXPECT_TRUE(is_image_path(std::filesystem::path(name))) << name;
  }
  for (const char* name : {"a.txt", "a.pdf", "jpg", ".png", "a.jpg.zip", "a.jp"}) {
    EXPECT_FALSE(is_image_path(std::filesystem::path(name))) << name;
  }
}

TEST(NaturalCompare, OrdersNamesAsAReaderWould) {
  using std::weak_ordering;
  struct Case {
    std::string a, b;
    weak_ordering expected;
  };
  // Numbers of 29 and 30 digits do not fit in 64 bits. As text, the longer one would wrongly come
  // first, since "10" is below "19".
  const std::string digits29 = "1" + std::string(28, '9');
  const std::string digits30 = "1" + std::string(29, '0');
  // "_" lies between "A" and "a" in ASCII, so "_b" is less than "Ab" only because letters are
  // folded to lower case.
  const Case cases[] = {
      {"page2", "page10", weak_ordering::less},
      {"a", "a1", weak_ordering::less},
      {"Page3", "page3", weak_ordering::equivalent},
      {"p007.jpg", "p7.jpg", weak_ordering::equivalent},
      {"x09", "x9a", weak_ordering::less},
      {"1", "a", weak_ordering::less},
      {"_b", "Ab", weak_ordering::less},
      {"a.jpg", "a1.jpg", weak_ordering::less},   // "." before a digit
      {"a\xc3\xa9", "az", weak_ordering::greater},  // bytes above 0x7F after ASCII
      {"000", "0", weak_ordering::equivalent},
      {"p0", "p", weak_ordering::greater},
      {"", "", weak_ordering::equivalent},
      {digits30, digits29, weak_ordering::greater},
      {"v" + digits30 + "1", "v" + digits30 + "2", weak_ordering::less},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(natural_compare(c.a, c.b) == c.expected) << c.a << " vs " << c.b;
    // Swapping the operands turns the answer round.
    EXPECT_TRUE(natural_compare(c.b, c.a) == 0 <=> c.expected) << c.b << " vs " << c.a;
  }
}

TEST(SortNaturally, IsStableAmongEqualNames) {
  // p007 and p7 compare as equal, so they must keep the order given here.
  PageList paths = {"p10.jpg", "p007.jpg", "P1.jpg", "p7.jpg", "p9.png"};
  sort_naturally(paths);
  EXPECT_EQ(paths, (PageList{"P1.jpg", "p007.jpg", "p7.jpg", "p9.png", "p10.jpg"}));
}

}  // namespace
}  // namespace qc
