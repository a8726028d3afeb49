/*
 * Writes small made-up pages as a CBZ and as an image folder, then checks the results from
 * outside: unzip and bsdtar read the archives, and directory listings show what each writer left
 * behind. The pages are byte patterns that the writers must store unchanged. Besides the good
 * path, the tests make writes fail part of the way and check that the earlier output survives with
 * no temporary file or folder left over.
 */
#include "output/archive_writers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/base_test_support.h"
#include "output/output_test_support.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::CheckOutput;
using test::read_bytes;
using test::run_checker;
using test::write_text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Three small pages of different sizes; the bytes need not be real JPEG for the writers.
std::vector<std::vector<uint8_t>> sample_pages() {
  std::vector<std::vector<uint8_t>> pages;
  for (size_t size : {1000u, 1u, 70000u}) {
    std::vector<uint8_t> page(size);
    // The size is part of the pattern, so the pages start with different bytes (232, 1 and 112)
    // and cannot be mistaken for one another.
    for (size_t i = 0; i < size; ++i) page[i] = static_cast<uint8_t>(i * 7 + size);
    pages.push_back(std::move(page));
  }
  return pages;
}

using ArchiveWriters = test::TempDirTest;

TEST(PageFileName, FiveDigitsFromOne) {
  EXPECT_EQ(page_file_name(1), "00001.jpg");
  EXPECT_EQ(page_file_name(99999), "99999.jpg");
  // Five digits are a minimum width, so longer numbers are not cut.
  EXPECT_EQ(page_file_name(100000), "100000.jpg");
}

TEST_F(ArchiveWriters, CbzHoldsStoredPagesInOrder) {
  const auto pages = sample_pages();
  const fs::path cbz = path("book.cbz");
  ASSERT_TRUE(write_cbz(cbz, pages));

  const CheckOutput verbose = run_checker("unzip", {"-v", cbz.string()});
  ASSERT_EQ(verbose.status, 0) << verbose.output;
  // Equal sizes on both sides of "Stored" show that nothing was compressed; the date is the fixed
  // one given to every entry.
  EXPECT_THAT(verbose.output, HasSubstr("1000  Stored     1000   0% 1980-01-01 00:00"));
  EXPECT_THAT(verbose.output, HasSubstr("70000  Stored    70000   0% 1980-01-01 00:00"));
  EXPECT_THAT(verbose.output, HasSubstr("3 files"));
  EXPECT_THAT(verbose.output, ::testing::Not(HasSubstr("Defl")));

  const CheckOutput comment = run_checker("unzip", {"-z", cbz.string()});
  EXPECT_THAT(comment.output, HasSubstr("\nquillcut"));

  // A second, independent reader, which also shows the Unix permissions taken from the external
  // attributes.
  const CheckOutput listing = run_checker("bsdtar", {"-tvf", cbz.string()});
  ASSERT_EQ(listing.status, 0) << listing.output;
  std::vector<std::string> lines;
  std::istringstream in(listing.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << listing.output;
  EXPECT_THAT(lines[0], ::testing::StartsWith("-rw-r--r--"));
  EXPECT_THAT(lines[0], ::testing::EndsWith("00001.jpg"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("00002.jpg"));
  EXPECT_THAT(lines[2], ::testing::EndsWith("00003.jpg"));

  const fs::path out = path("out");
  const CheckOutput extract = run_checker("unzip", {"-q", cbz.string(), "-d", out.string()});
  ASSERT_EQ(extract.status, 0) << extract.output;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(read_bytes(out / page_file_name(i + 1)), pages[i]) << i;
  }
}

TEST_F(ArchiveWriters, CbzIsTheSameEveryRunAndReplacesAnOldFile) {
  const auto pages = sample_pages();
  ASSERT_TRUE(write_cbz(path("a.cbz"), pages));
  // Longer than the new archive, which must stay below 71001 + 600 + 100 = 71701 bytes, so any
  // leftover tail would show in the comparison.
  write_text(path("b.cbz"), std::string(200000, 'x'));
  ASSERT_TRUE(write_cbz(path("b.cbz"), pages));
  const auto first = read_bytes(path("a.cbz"));
  EXPECT_EQ(first, read_bytes(path("b.cbz")));
  // Stored data plus headers only: the old, longer content is gone.
  EXPECT_LT(first.size(), 71001u + 3 * 200 + 100);
  EXPECT_EQ(run_checker("unzip", {"-tq", path("b.cbz").string()}).status, 0);
}

// Pages larger than the write buffer, and many that share it, each come back byte for byte.
TEST_F(ArchiveWriters, CbzOfLargeAndSmallPagesHoldsEveryByte) {
  std::vector<std::vector<uint8_t>> pages;
  // The write buffer holds 1 MiB. The 3 MiB page overruns it, so that entry's header has already
  // left the buffer when libzip seeks back to finish it. The 700 KiB and 500 KiB pages cannot
  // share one buffer, the tiny ones put headers close together, and the last page with its headers
  // comes to about a full buffer.
  for (size_t size : {3u << 20, 10u, 700u << 10, 1u << 20, 500u << 10, 1u, (1u << 20) - 40}) {
    std::vector<uint8_t> page(size);
    for (size_t i = 0; i < size; ++i) page[i] = static_cast<uint8_t>(i * 13 + size / 7);
    pages.push_back(std::move(page));
  }
  const fs::path cbz = path("mixed.cbz");
  ASSERT_TRUE(write_cbz(cbz, pages));
  EXPECT_EQ(run_checker("unzip", {"-tq", cbz.string()}).status, 0);
  const fs::path out = path("mixed");
  // Unlike unzip with -d, bsdtar needs the folder given to -C to exist already.
  fs::create_directories(out);
  ASSERT_EQ(run_checker("bsdtar", {"-xf", cbz.string(), "-C", out.string()}).status, 0);
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(read_bytes(out / page_file_name(i + 1)), pages[i]) << i;
}

TEST_F(ArchiveWriters, CbzWithoutPagesIsAnEmptyArchiveWithItsComment) {
  // No pages means the hand-written end record; bsdtar must accept it as a valid archive that
  // lists nothing.
  ASSERT_TRUE(write_cbz(path("empty.cbz"), {}));
  const CheckOutput listing = run_checker("bsdtar", {"-tvf", path("empty.cbz").string()});
  EXPECT_EQ(listing.status, 0) << listing.output;
  EXPECT_EQ(listing.output, "");
  EXPECT_THAT(run_checker("unzip", {"-z", path("empty.cbz").string()}).output,
              HasSubstr("quillcut"));
}

TEST_F(ArchiveWriters, CbzErrorsComeBackUnchanged) {
  // Missing parents are an error for a CBZ, whereas write_image_folder creates them.
  const auto missing = write_cbz(path("no/such/folder/book.cbz"), sample_pages());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");

  // Every write to this device fails for lack of space. The sample archive fits in the write
  // buffer, so the failure appears only when libzip commits and the buffer is flushed. The errno
  // travels through libzip, which puts words of its own around the system's text, hence the search
  // for a part of it.
  const auto full = write_cbz("/dev/full", sample_pages());
  ASSERT_FALSE(full);
  EXPECT_THAT(full.error().text(), HasSubstr("No space left on device"));
}

TEST_F(ArchiveWriters, CbzFailingHalfWayLeavesTheOldFileAsItWas) {
  const auto pages = sample_pages();
  constexpr size_t kLimit = 1500;  // inside the third page
  const std::string old(1000, 'x');
  write_text(path("cut.cbz"), old);
  // Status 3 stands for a failure with the expected text and 1 for any other result, so success or
  // a different error cannot pass for the one wanted.
  const int status = test::exit_status_with_file_size_limit(kLimit, [&] {
    const Status result = write_cbz(path("cut.cbz"), pages);
    return !result && result.error().text().find("File too large") != std::string::npos ? 3 : 1;
  });
  EXPECT_EQ(status, 3);
  const auto kept = read_bytes(path("cut.cbz"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
  // The listing must hold the old file alone: the unfinished temporary file has to be gone too.
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(root())) names.push_back(entry.path().filename());
  EXPECT_THAT(names, ElementsAre("cut.cbz"));
}

TEST_F(ArchiveWriters, FolderKeepsOtherFilesAndReplacesPages) {
  const fs::path folder = path("deep/er/pages");
  // An empty run still creates the folder and its missing parents.
  ASSERT_TRUE(write_image_folder(folder, {}));
  ASSERT_TRUE(fs::is_directory(folder));
  write_text(folder / "notes.txt", "keep me");
  // Longer than the new first page of 1000 bytes; the rename replaces the whole file, so none of
  // the old bytes remain.
  write_text(folder / "00001.jpg", std::string(5000, 'o'));

  const auto pages = sample_pages();
  ASSERT_TRUE(write_image_folder(folder, pages));
  std::vector<std::string> names;
  // A listing comes in no fixed order, so it is sorted before comparing. It would also reveal a
  // staging folder, which for an existing target is made inside it.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("00001.jpg", "00002.jpg", "00003.jpg", "notes.txt"));
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(read_bytes(folder / page_file_name(i + 1)), pages[i]) << i;
  }
  EXPECT_EQ(read_bytes(folder / "notes.txt").size(), 7u);
}

// A new folder named without a folder of its own before it is made in the current one.
TEST_F(ArchiveWriters, FolderNamedAloneIsMadeInTheCurrentFolder) {
  // The current folder belongs to the whole process. It is put back before the first assertion,
  // since a failed one returns at once and would leave later tests in the temporary folder.
  const fs::path before = fs::current_path();
  fs::current_path(root());
  const auto pages = sample_pages();
  // The parent path of "pages" is empty, so the step that creates parents is passed over.
  const Status written = write_image_folder("pages", pages);
  fs::current_path(before);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(read_bytes(path("pages") / "00003.jpg"), pages[2]);
}

// Pages of an earlier, longer run would read as part of this one: they go, and only they.
TEST_F(ArchiveWriters, FolderLosesTheNumberedPagesOfALongerEarlierRun) {
  const fs::path folder = path("pages");
  // Its number, 9, lies beyond the new count, but only regular files are removed.
  fs::create_directories(folder / "00009.jpg");  // a folder of that name is no page of ours
  for (size_t i = 1; i <= 6; ++i) write_text(folder / page_file_name(i), "earlier");
  // None of these is a name page_file_name gives: "000004.jpg" reads as 4, which would be written
  // "00004.jpg", and the others do not end in lower-case ".jpg".
  for (const char* other : {"000004.jpg", "00005.jpg.bak", "00005.JPG", "notes.txt"})
    write_text(folder / other, "mine");
  const auto pages = sample_pages();
  // With two new pages, 1 and 2 are replaced and 3 to 6 are removed.
  ASSERT_TRUE(write_image_folder(folder, std::span(pages).first(2)));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("000004.jpg", "00001.jpg", "00002.jpg", "00005.JPG",
                                 "00005.jpg.bak", "00009.jpg", "notes.txt"));
  EXPECT_EQ(read_bytes(folder / "00002.jpg"), pages[1]);
}

// A page that cannot be put in place leaves the folder as it was, and nothing beside it.
TEST_F(ArchiveWriters, FolderStaysAsItWasWhenAPageCannotBePut) {
  const fs::path folder = path("pages");
  // All target names are checked before the first rename. Without that, page 1 would already have
  // replaced "earlier" when page 2 failed.
  fs::create_directories(folder / "00002.jpg");  // a folder where the second page should go
  write_text(folder / "00001.jpg", "earlier");
  const auto result = write_image_folder(folder, sample_pages());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Is a directory");
  EXPECT_EQ(read_bytes(folder / "00001.jpg").size(), 7u);
  std::vector<std::string> names;
  // Searched from the root downwards, so a staging folder left inside the target or beside it
  // would be found.
  for (const auto& entry : fs::recursive_directory_iterator(root()))
    names.push_back(fs::relative(entry.path(), root()));
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("pages", "pages/00001.jpg", "pages/00002.jpg"));

  // A target that exists but is no folder is refused before any staging folder is made.
  write_text(path("plain"), "x");
  EXPECT_FALSE(write_image_folder(path("plain"), sample_pages()));
}

}  // namespace
}  // namespace qc
