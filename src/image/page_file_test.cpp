#include "image/page_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/page_limits.h"
#include "image/decode.h"
#include "image/image_test_support.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::ScratchDir;
using test::write_bytes;
using ::testing::HasSubstr;

// A file of `size` bytes that starts with `head` and holds no data blocks beyond it.
void write_sparse(const fs::path& path, const std::vector<uint8_t>& head, uint64_t size) {
  // The head has to be written first: resize_file needs an existing file, and the bytes it adds
  // read as zeros.
  write_bytes(path, head);
  fs::resize_file(path, size);
}

TEST(PageFile, HeadersTellTheSizeOfEveryFormat) {
  for (const char* name : {"pattern.jpg", "cmyk.jpg", "pattern.png", "anim.gif", "pattern.bmp",
                           "pattern.tif", "tiled.tif", "pattern16.tif", "pattern.webp", "rgba.webp"}) {
    const std::optional<ImageSize> size = read_image_size(fixture(name));
    ASSERT_TRUE(size) << name;
    EXPECT_EQ(size->width, 16u) << name;
    EXPECT_EQ(size->height, 16u) << name;
  }
}

TEST(PageFile, JpegSizeIsFoundBehindLargeMetadata) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = test::read_bytes(fixture("pattern.jpg"));
  // Three 64 KB comment segments right after the start mark push the frame header far in.
  std::vector<uint8_t> comments;
  for (int k = 0; k < 3; ++k) {
    comments.insert(comments.end(), {0xFF, 0xFE, 0xFF, 0xFF});
    comments.insert(comments.end(), 0xFFFF - 2, 'x');
  }
  bytes.insert(bytes.begin() + 2, comments.begin(), comments.end());
  write_bytes(dir / "big.jpg", bytes);
  const std::optional<ImageSize> size = read_image_size(dir / "big.jpg");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 16u);
  auto image = load_page_image(dir / "big.jpg");
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->height, 16u);
}

TEST(PageFile, OnlyRegularFilesAreRead) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "b.jpg").c_str(), 0600), 0);  // no writer: a blocking open would hang
  // Opening follows the link, so the check has to fall on the device it leads to, whose reads
  // never end.
  fs::create_symlink("/dev/zero", dir / "c.jpg");
  for (const char* name : {"b.jpg", "c.jpg"}) {
    auto bytes = read_page_file_bytes(dir / name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error().text(), "not a regular file") << name;
    EXPECT_FALSE(load_page_image(dir / name)) << name;
    EXPECT_FALSE(load_page_image_region(dir / name, {0, 0, 4, 4})) << name;
    EXPECT_FALSE(read_image_size(dir / name)) << name;
  }
  // A link to a regular file is that file.
  fs::create_symlink(fixture("pattern.png"), dir / "e.png");
  EXPECT_TRUE(load_page_image(dir / "e.png"));
}

TEST(PageFile, HugeFilesAreRefusedFromTheirHeader) {
  ScratchDir dir;
  const std::vector<uint8_t> png = test::read_bytes(fixture("pattern.png"));
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    uint64_t size;
    const char* error;
  } cases[] = {
      {"over.png", png, kMaxPageFileBytes + 1, "larger than any page image"},
      {"small-header.png", png, uint64_t{100} << 20, "too large for an image of 16x16 pixels"},
      {"junk.jpg", {'j', 'u', 'n', 'k'}, uint64_t{100} << 20, "unrecognised image format"},
  };
  for (const Case& c : cases) {
    write_sparse(dir / c.name, c.head, c.size);
    auto bytes = read_page_file_bytes(dir / c.name);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_THAT(bytes.error().text(), HasSubstr(c.error)) << c.name;
    fs::remove(dir / c.name);
  }
  // A multi-page TIFF may be far larger than its first page: only the overall limit holds.
  write_sparse(dir / "pages.tif", test::read_bytes(fixture("pattern.tif")), uint64_t{100} << 20);
  EXPECT_TRUE(read_page_file_bytes(dir / "pages.tif"));
}

}  // namespace
}  // namespace qc
