/*
 * Checks the ownership of temporary directories against the real file system. Where the end of an
 * owner matters, it lives in an inner block and the disk is looked at after that block. The last
 * two tests change TMPDIR for the whole process and restore it before their first assertion, so a
 * failure does not leak the setting into later tests.
 */
#include "base/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace qc {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, NewUniqueAndRemovedWithItsContents) {
  fs::path kept;
  {
    auto first = TempDir::create();
    auto second = TempDir::create();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(fs::is_directory(first->path()));
    EXPECT_TRUE(fs::is_empty(first->path()));
    fs::create_directories(first->path() / "archive" / "deep");
    std::ofstream(first->path() / "archive" / "deep" / "00000.jpg") << "x";
    // A copy, because the path must outlive its owner to be looked up after the block.
    kept = first->path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

// Made where the template says; renamed into place, it stays there with what it holds.
TEST(TempDir, MadeFromATemplateAndKeptOnceRenamed) {
  auto base = TempDir::create();
  ASSERT_TRUE(base);
  const fs::path target = base->path() / "out";
  {
    auto staged = TempDir::create_from((base->path() / ".out.XXXXXX").native());
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_EQ(staged->path().parent_path(), base->path());
    std::ofstream(staged->path() / "00001.jpg") << "x";
    ASSERT_TRUE(staged->rename_to(target));
  }
  EXPECT_TRUE(fs::exists(target / "00001.jpg"));
  // One entry means that the staging name is gone and only the renamed directory is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(base->path()), fs::directory_iterator()), 1);
  // mkdtemp does not create parent folders, so a template below a missing one fails.
  EXPECT_FALSE(TempDir::create_from((base->path() / "missing" / "XXXXXX").native()));
}

TEST(TempDir, MovedFromOwnerRemovesNothing) {
  auto made = TempDir::create();
  ASSERT_TRUE(made);
  const fs::path path = made->path();
  {
    // The Result still holds a TempDir after this move, now with an empty path. Moving from it a
    // second time gives another empty owner, whose end must leave the directory alone.
    TempDir owner = std::move(*made);
    { TempDir moved_from = std::move(*made); }  // owns nothing: removes nothing
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(owner.path(), path);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, AlreadyRemovedDirectoryIsNoError) {
  auto made = TempDir::create();
  ASSERT_TRUE(made);
  fs::remove_all(made->path());
  // The destructor ignores the failed removal.
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

TEST(TempDir, FailsWhenTheTemporaryFolderIsMissing) {
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the text that getenv returned; afterwards the old
  // pointer is only tested for null.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-quillcut-tmp", 1);
  auto made = TempDir::create();
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  EXPECT_FALSE(made);
}

// An empty TMPDIR names no folder: the system's default is used, as when it is not set.
TEST(TempDir, AnEmptyTmpdirMeansTheSystemDefault) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "", 1);
  auto made = TempDir::create();
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->path().parent_path(), fs::path(P_tmpdir));
}

}  // namespace
}  // namespace qc
