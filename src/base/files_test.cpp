/*
 * Exercises whole-file writing and the opening of regular files against real entries in a
 * temporary folder that each test creates for itself. The opening test sets up its entries first,
 * then runs the accepted names and the refused ones through open_regular_file.
 */
#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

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
  // The second text is shorter (7 bytes against 11), so a file that was not emptied first would
  // still end in "ext\n".
  ASSERT_TRUE(write_whole_file(dir->path() / "report.txt", "second\n"));
  std::ifstream in(dir->path() / "report.txt");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "second\n");
  // The folder "no" is never made, and write_whole_file does not create parents, so the open
  // itself fails.
  auto missing = write_whole_file(dir->path() / "no" / "report.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");
}

TEST(OpenRegularFile, OnlyARegularFileOpensAndNothingWaits) {
  auto dir = TempDir::create();
  ASSERT_TRUE(dir);
  const auto at = [&](const char* name) { return dir->path() / name; };
  ASSERT_TRUE(write_whole_file(at("page"), "12345"));
  std::filesystem::create_symlink(at("page"), at("link"));
  for (const char* name : {"page", "link"}) {
    auto file = open_regular_file(at(name));
    ASSERT_TRUE(file) << name << ": " << file.error().text();
    // Through the link, too, the size is the 5 bytes of the target, not the length of the path the
    // link stores.
    EXPECT_EQ(file->size, 5u) << name;
    char byte = 0;
    EXPECT_EQ(::read(file->fd.get(), &byte, 1), 1) << name;
    EXPECT_EQ(byte, '1') << name;
  }

  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);  // no writer: a blocking open would hang
  // The link leads to a character device, so the refusal shows that the type is taken after
  // following it.
  std::filesystem::create_symlink("/dev/zero", at("zero"));
  std::filesystem::create_directory(at("folder"));
  struct Case {
    const char* name;
    const char* error;
    ErrorCode code;
  };
  // The first three do open and are refused by their type afterwards; "missing" fails in open, so
  // it keeps the code Other.
  for (const Case& c : {Case{"pipe", "not a regular file", ErrorCode::NotRegularFile},
                        Case{"zero", "not a regular file", ErrorCode::NotRegularFile},
                        Case{"folder", "Is a directory", ErrorCode::NotRegularFile},
                        Case{"missing", "No such file or directory", ErrorCode::Other}}) {
    auto file = open_regular_file(at(c.name));
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().text(), c.error) << c.name;
    EXPECT_EQ(file.error().code(), c.code) << c.name;
  }
}

}  // namespace
}  // namespace qc
