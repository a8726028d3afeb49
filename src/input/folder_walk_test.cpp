/*
 * Each test builds a small tree below a fresh temporary root and compares what the walk returns
 * with exact paths or counts, so an entry that is lost, extra or out of order fails it. Links,
 * cycles and a named pipe are made on the real file system, because the walk decides by what an
 * entry is there and not by its name alone.
 */
#include "input/folder_walk.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/input_test_support.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::TempDirTest;
using test::write_text;

class FolderWalk : public TempDirTest {};

TEST_F(FolderWalk, CollectsVisibleImagesInNaturalOrderOfTheirFullPaths) {
  write_text(root() / "Cover.WEBP");
  // These three must leave no trace: a name that is no image, a hidden image, and an image whose
  // own name is visible but whose folder is hidden.
  write_text(root() / "a.txt");
  write_text(root() / ".thumb.jpg");
  write_text(root() / ".cache" / "c.jpg");
  write_text(root() / "ch2" / "001.png");
  write_text(root() / "ch2" / "010.png");
  write_text(root() / "ch2" / "9.gif");
  auto pages = collect_folder_images(root());
  ASSERT_TRUE(pages) << pages.error().text();
  // Digits compare by value, 1 < 9 < 10, where text order would put 010 before 9. Case does not
  // count either: by bytes, the C of Cover would come before the c of ch2.
  EXPECT_EQ(*pages, (PageList{root() / "ch2" / "001.png", root() / "ch2" / "9.gif",
                              root() / "ch2" / "010.png", root() / "Cover.WEBP"}));
}

TEST_F(FolderWalk, AFolderWithoutImagesNamesItself) {
  // The folder is not empty, so the error comes from the lack of images and not from the lack of
  // entries.
  write_text(root() / "notes.txt");
  auto pages = collect_folder_images(root());
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().text(), "no images found in " + root().string());
}

TEST_F(FolderWalk, AFolderThatCannotBeListedIsNamed) {
  auto pages = collect_folder_images(root() / "missing");
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().text(),
            "reading " + (root() / "missing").string() + ": No such file or directory");
}

TEST_F(FolderWalk, EntersLinkedFoldersOnceEvenWhenLinksFormACycle) {
  const auto book = root() / "book";
  write_text(book / "a" / "1.jpg");
  write_text(root() / "elsewhere" / "2.jpg");
  // back_to_book closes a cycle, a_again is a second name for a folder inside the book, and extra
  // leads out of the book, which the default Follow allows.
  fs::create_directory_symlink(book, book / "a" / "back_to_book");
  fs::create_directory_symlink(book / "a", book / "a_again");
  fs::create_directory_symlink(root() / "elsewhere", book / "extra");
  auto pages = collect_folder_images(book);
  ASSERT_TRUE(pages) << pages.error().text();
  // Folder a is reached directly or through a_again, whichever the listing gives first; never both.
  ASSERT_EQ(pages->size(), 2u);
  // Only the file name is certain here. Either parent, a or a_again, sorts before extra, so the
  // index holds both ways.
  EXPECT_EQ(pages->at(0).filename(), "1.jpg");
  EXPECT_EQ(pages->at(1), book / "extra" / "2.jpg");
}

TEST_F(FolderWalk, StayingInsideIgnoresLinksThatLeadOut) {
  const auto out = root() / "archive";
  write_text(out / "inside.png");
  write_text(root() / "private" / "secret.jpg");
  fs::create_directory_symlink(root() / "private", out / "dir_link");
  fs::create_symlink(root() / "private" / "secret.jpg", out / "file_link.jpg");
  fs::create_symlink(out / "inside.png", out / "alias.png");
  // The pipe is named like an image, so only its file type can keep it out of the list.
  ASSERT_EQ(::mkfifo((out / "pipe.jpg").c_str(), 0644), 0);
  auto pages = collect_folder_images(out, FolderLinks::StayInside);
  ASSERT_TRUE(pages) << pages.error().text();
  // alias.png is a link too, but its target lies inside the root. Both names of the one image are
  // listed: entering once applies to folders, not to files.
  EXPECT_EQ(*pages, (PageList{out / "alias.png", out / "inside.png"}));
  // The plain walk follows them all.
  auto followed = collect_folder_images(out);
  ASSERT_TRUE(followed);
  // The five are inside.png, alias.png, file_link.jpg, pipe.jpg and dir_link/secret.jpg.
  EXPECT_EQ(followed->size(), 5u);
}

// The expected 4 is made up of p1.png, .hidden, notes.txt and the link named outside; the folders
// sub and deeper add nothing themselves.
TEST_F(FolderWalk, CountsEveryFileBelowAFolderOnce) {
  write_text(root() / "p1.png");
  write_text(root() / ".hidden");
  write_text(root() / "sub" / "deeper" / "notes.txt");
  fs::create_directory_symlink(root(), root() / "sub" / "loop");
  fs::create_directory_symlink("/usr", root() / "outside");
  // The loop leads back to a folder already counted; the link that leads out counts as one entry
  // and is not entered.
  EXPECT_EQ(count_files_below(root()), 4u);
  EXPECT_EQ(count_files_below(root() / "missing"), 0u);
}

}  // namespace
}  // namespace qc
