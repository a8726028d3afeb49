/*
 * Checks ReplacingFile on real files in a temporary folder: what the target holds before and after
 * commit, and which names are left in the folder. A test creates the file, writes through its
 * descriptor with put, then commits or lets it go out of scope, and reads the folder again with
 * names, so a forgotten temporary file shows up as an extra entry.
 */
#include "base/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base_test_support.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;
using ::testing::ElementsAre;

// Writes straight to the descriptor, with no buffer to flush before commit. A failed ASSERT here
// leaves only this function; the calling test goes on, marked as failed.
void put(const ReplacingFile& file, const std::string& text) {
  ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

class ReplacingFileTest : public test::TempDirTest {
 protected:
  // Sorted, because a directory iterator gives no fixed order. Hidden files are listed too, which
  // is how temporary files are noticed.
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(root())) list.push_back(entry.path().filename());
    std::sort(list.begin(), list.end());
    return list;
  }
};

TEST_F(ReplacingFileTest, TheTargetChangesOnlyAtCommit) {
  write_text(path("out.cbz"), "old");
  auto file = ReplacingFile::create(path("out.cbz"));
  ASSERT_TRUE(file) << file.error().text();
  put(*file, "new");
  EXPECT_EQ(read_text(path("out.cbz")), "old");
  EXPECT_EQ(names().size(), 2u);  // the target and a temporary file beside it
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_text(path("out.cbz")), "new");
  EXPECT_THAT(names(), ElementsAre("out.cbz"));
}

// The temporary name must fit wherever the target's fits: up to the longest name the system takes.
TEST_F(ReplacingFileTest, ATargetOfTheLongestNameIsReplacedToo) {
  // 236 bytes is the longest name that goes uncut into the temporary one, where the system takes
  // 255: a dot, the name and an 18-byte suffix make 255. Names of 250 and 255 bytes have to be
  // cut.
  for (const size_t length : {size_t{236}, size_t{250}, size_t{255}}) {
    const std::string name = std::string(length - 4, 'n') + ".cbz";
    write_text(path(name), "old");
    auto file = ReplacingFile::create(path(name));
    ASSERT_TRUE(file) << length << ": " << file.error().text();
    put(*file, "new");
    ASSERT_TRUE(file->commit()) << length;
    EXPECT_EQ(read_text(path(name)), "new") << length;
    EXPECT_THAT(names(), ElementsAre(name)) << length;
    fs::remove(path(name));
  }
}

TEST_F(ReplacingFileTest, WithoutCommitNothingIsLeftButTheOldFile) {
  write_text(path("out.pdf"), "old");
  {
    auto file = ReplacingFile::create(path("out.pdf"));
    ASSERT_TRUE(file);
    put(*file, "half");
  }
  EXPECT_EQ(read_text(path("out.pdf")), "old");
  EXPECT_THAT(names(), ElementsAre("out.pdf"));
  {
    // Here there was no target before, so without a commit not even an empty new.pdf may appear.
    auto file = ReplacingFile::create(path("new.pdf"));
    ASSERT_TRUE(file);
  }
  EXPECT_THAT(names(), ElementsAre("out.pdf"));
}

TEST_F(ReplacingFileTest, KeepsThePermissionsOfTheFileItReplaces) {
  write_text(path("private.pdf"), "old");
  // Under the common umask 022 a new file would get 0644, so 0640 shows that the bits were taken
  // from the old file.
  ASSERT_EQ(::chmod(path("private.pdf").c_str(), 0640), 0);
  auto file = ReplacingFile::create(path("private.pdf"));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->commit());
  struct stat info {};
  ASSERT_EQ(::stat(path("private.pdf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ReplacingFileTest, ALinkStaysAndTheFileItLeadsToIsReplaced) {
  fs::create_directory(path("real"));
  write_text(path("real/book.cbz"), "old");
  // The link's text is relative to the folder that holds the link, not to the current folder.
  fs::create_symlink("real/book.cbz", path("link.cbz"));
  auto file = ReplacingFile::create(path("link.cbz"));
  ASSERT_TRUE(file);
  put(*file, "new");
  ASSERT_TRUE(file->commit());
  EXPECT_TRUE(fs::is_symlink(path("link.cbz")));
  EXPECT_EQ(read_text(path("real/book.cbz")), "new");
  EXPECT_THAT(names(), ElementsAre("link.cbz", "real"));
}

TEST_F(ReplacingFileTest, ADeviceIsWrittenInPlace) {
  auto file = ReplacingFile::create("/dev/null");
  ASSERT_TRUE(file) << file.error().text();
  put(*file, "gone");
  ASSERT_TRUE(file->commit());
  // A rename over the device would have left a regular file in its place.
  EXPECT_FALSE(fs::is_regular_file("/dev/null"));
}

TEST_F(ReplacingFileTest, ErrorsAreTheSystemsOwn) {
  auto missing = ReplacingFile::create(path("no/such/out.pdf"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");
  // An existing folder is refused before a temporary file is made.
  auto folder = ReplacingFile::create(root());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory");
}

}  // namespace
}  // namespace qc
