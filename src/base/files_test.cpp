/*
 * Checks in a temporary directory that a second write replaces the first and that a failure keeps
 * the system's message.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/temp_dir.h"

namespace qc {
namespace {

TEST(WriteWholeFile, FilesAreReplacedAndTheirErrorsAreTheSystems) {
  auto dir = TempDir::create();
  ASSERT_TRUE(dir);
  ASSERT_TRUE(write_whole_file(dir->path() / "report.txt", "first text\n"));
  // Shorter than the first text, so leftover bytes would show if the file were not emptied.
  ASSERT_TRUE(write_whole_file(dir->path() / "report.txt", "second\n"));
  std::ifstream in(dir->path() / "report.txt");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "second\n");
  // The folder "no" was never created, so opening the file fails.
  auto missing = write_whole_file(dir->path() / "no" / "report.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");
}

}  // namespace
}  // namespace qc
