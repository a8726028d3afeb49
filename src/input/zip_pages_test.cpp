/*
 * Runs extract_zip on archives written with libzip, by outside tools (zip, 7z, bsdtar), or patched
 * byte by byte after writing, and compares the page files, the warnings and the progress count. An
 * entry can reach its file by two ways, inflated whole or streamed, and the tests cover both:
 * false sizes, false checksums, stored data and encryption make inflate_whole_entry give nothing,
 * after which the streaming read decides between a page, a skipped entry and a failed extraction.
 * The last test calls inflate_whole_entry directly to see which entries it accepts.
 */
#include "input/zip_pages.h"

#include <sys/stat.h>

#include <tuple>

#include <gtest/gtest.h>

#include "input/input_test_support.h"
#include "input/zip_inflate.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDirTest;
using test::write_text;

// A name ending in "/" makes a folder entry, and its bytes are ignored.
struct ZipEntry {
  std::string name;
  std::string bytes;
};

// Writes a ZIP with exactly these entry names (the zip tool would clean up "../" and "/" names).
void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries, bool stored = false) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    if (entry.name.ends_with('/')) {
      ASSERT_GE(zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    // With 0 as the last argument libzip borrows the buffer and reads it when zip_close writes the
    // archive, so entries must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    // Stored data appear in the archive as they are, so a test can find and damage them by a plain
    // search.
    if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

class ZipPages : public TempDirTest {
 protected:
  // extract_zip writes straight into this directory, so it has to exist beforehand. Being apart
  // from root(), it holds no archive that would upset a count of its files.
  fs::path pages_dir() {
    fs::create_directories(root() / "run");
    return root() / "run";
  }
};

TEST_F(ZipPages, WritesPagesInNaturalOrderOfTheirNames) {
  const auto zip = root() / "book.cbz";
  // Plain byte order would put p10 before p9; natural order compares the numbers. The files take
  // the entry's extension in lower case, so P1.JPG becomes 00000.jpg.
  write_zip(zip, {{"p10.jpg", "ten"}, {"P1.JPG", "one"}, {"p9.png", "nine"}});
  const Progress progress = test::loading_spinner();
  auto pages = extract_zip(zip, pages_dir(), progress);
  ASSERT_TRUE(pages) << pages.error().text();
  const auto run = root() / "run";
  EXPECT_EQ(*pages, (PageList{run / "00000.jpg", run / "00001.png", run / "00002.jpg"}));
  EXPECT_EQ(read_text(run / "00000.jpg"), "one");
  EXPECT_EQ(read_text(run / "00001.png"), "nine");
  EXPECT_EQ(read_text(run / "00002.jpg"), "ten");
  EXPECT_EQ(progress.length(), 3u);
  EXPECT_EQ(progress.position(), 3u);
}

TEST_F(ZipPages, LeavesOutFoldersResourceForksHiddenAndOtherFiles) {
  const auto zip = root() / "book.zip";
  // "__MACOSXp2.jpg" goes because the folder name is matched as a bare prefix, without a slash.
  // ".cache/p4.jpg" stays because the dot is looked for in the last name part alone. It becomes
  // 00000 although it is the sixth entry, as positions are given after filtering and sorting.
  write_zip(zip, {{"scans/", ""},
                  {"__MACOSX/._p1.jpg", "fork"},
                  {"__MACOSXp2.jpg", "odd"},
                  {"x/.p3.jpg", "hidden"},
                  {"notes.txt", "text"},
                  {".cache/p4.jpg", "kept"}});
  auto pages = extract_zip(zip, pages_dir(), test::loading_spinner());
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(*pages, (PageList{root() / "run" / "00000.jpg"}));
  EXPECT_EQ(read_text(pages->front()), "kept");
}

TEST_F(ZipPages, AnArchiveWithOnlyLeftOutEntriesHasNoImages) {
  const auto zip = root() / "book.zip";
  write_zip(zip, {{"scans/", ""}, {"notes.txt", "text"}, {"__MACOSX/._p1.jpg", "fork"}});
  auto pages = extract_zip(zip, pages_dir(), test::loading_spinner());
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().text(), "no images inside " + zip.string());
}

TEST_F(ZipPages, EntryNamesNeverChooseWhereFilesAreWritten) {
  const auto zip = root() / "evil.zip";
  // Joined to the run directory, the first name would lead to root()'s parent, and the third, with
  // backslashes read as separators, to root() itself. The checks below look in those places.
  write_zip(zip, {{"../../escape.jpg", "a"}, {"/tmp/absolute.png", "b"}, {"a\\..\\..\\back.gif", "c"}});
  auto pages = extract_zip(zip, pages_dir(), test::loading_spinner());
  ASSERT_TRUE(pages) << pages.error().text();
  for (const auto& page : *pages) EXPECT_EQ(page.parent_path(), root() / "run");
  EXPECT_EQ(pages->size(), 3u);
  EXPECT_FALSE(fs::exists(root() / "escape.jpg"));
  EXPECT_FALSE(fs::exists(root().parent_path() / "escape.jpg"));
  EXPECT_FALSE(fs::exists(root() / "back.gif"));
}

TEST_F(ZipPages, FilesThatAreNotZipArchivesFailWithTheReadersMessage) {
  write_text(root() / "garbage.cbz", std::string(4096, 'g'));
  auto garbage = extract_zip(root() / "garbage.cbz", pages_dir(), test::loading_spinner());
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().messages().front(), "opening zip/cbz");
  EXPECT_EQ(garbage.error().messages().size(), 2u);

  // This fails while the file is being opened, before the ZIP reader is involved, so the text is
  // the system's own.
  auto missing = extract_zip(root() / "missing.cbz", pages_dir(), test::loading_spinner());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");

  write_text(root() / "empty.cbz", "");
  auto empty = extract_zip(root() / "empty.cbz", pages_dir(), test::loading_spinner());
  ASSERT_FALSE(empty);
}

// Sets a 32-bit field that both the local header and the central directory record of `name` hold,
// at the given offsets in each.
void claim_field(const fs::path& zip, const std::string& name, size_t local_at, size_t central_at,
                 uint32_t value) {
  std::string bytes = read_text(zip);
  const auto put = [&](size_t at) {
    // ZIP numbers are little-endian: a value of 3 is written as the bytes 3, 0, 0, 0.
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
  };
  // The name follows 30 fixed bytes in a local header and 46 in a central directory record. Both
  // copies are patched so that the two go on agreeing. Comparing the name picks out the right
  // entry; as it compares just name.size() bytes, a longer name with the same beginning would be
  // patched too.
  for (const auto& [signature, offset, name_at] :
       {std::tuple{std::string("PK\3\4"), local_at, size_t{30}},
        std::tuple{std::string("PK\1\2"), central_at, size_t{46}}}) {
    for (size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
      if (bytes.compare(at + name_at, name.size(), name) == 0) put(at + offset);
    }
  }
  write_text(zip, bytes);
}

void claim_size(const fs::path& zip, const std::string& name, uint32_t size) {
  claim_field(zip, name, 22, 24, size);
}

void claim_crc(const fs::path& zip, const std::string& name, uint32_t crc) {
  claim_field(zip, name, 14, 16, crc);
}

TEST_F(ZipPages, EntriesLargerThanAnyPageAreSkippedWithAWarning) {
  constexpr uint64_t kLimit = 1 << 20;
  const auto zip = root() / "bomb.cbz";
  // The limit itself is allowed: 1048576 bytes pass and 1048577 do not.
  const std::string over(kLimit + 1, '\0'), at_limit(kLimit, 'a');
  write_zip(zip, {{"1.jpg", "one"}, {"2.jpg", over}, {"3.jpg", at_limit}, {"4.jpg", over}});
  // The fourth entry's header lies: it claims a few bytes and inflates past the limit.
  claim_size(zip, "4.jpg", 3);
  const Progress progress = test::loading_spinner();
  ::testing::internal::CaptureStderr();
  auto pages = extract_zip(zip, pages_dir(), progress, kLimit);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(pages) << pages.error().text();
  const auto run = root() / "run";
  // The position comes from the sorted list, not from the pages kept, so the refused 2.jpg leaves
  // a gap at 00001.
  EXPECT_EQ(*pages, (PageList{run / "00000.jpg", run / "00002.jpg"}));
  EXPECT_EQ(fs::file_size(run / "00002.jpg"), kLimit);
  // Nothing of the refused entries stays on disk.
  EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), 2);
  EXPECT_NE(shown.find("warning: skipping unreadable page 2.jpg: uncompressed size of 1048577 bytes "
                       "is over the limit of 1048576 bytes for a page"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("warning: skipping unreadable page 4.jpg: uncompressed data grows past the "
                       "limit of 1048576 bytes for a page"),
            std::string::npos)
      << shown;
  EXPECT_EQ(progress.position(), 4u);
}

TEST_F(ZipPages, EntriesLockedOrPackedBeyondTheReaderAreUnreadablePages) {
  // Each page of a second archive, made by the tools that write these kinds, beside one plain page.
  struct Kind {
    std::string name;  // of the entry
    std::string program;
    std::vector<std::string> args;  // before the archive and the entry
    std::string reason;
  };
  const Kind kinds[] = {
      {"zipcrypto.jpg", "zip", {"-q", "-P", "secret"}, "the entry needs a password"},
      {"aes.jpg", "7z", {"a", "-tzip", "-psecret", "-mem=AES256"}, "the entry needs a password"},
      {"deflate64.jpg", "7z", {"a", "-tzip", "-mm=Deflate64"}, "Compression method not supported"},
      {"lzma.jpg", "7z", {"a", "-tzip", "-mm=LZMA"}, "Compression method not supported"},
      {"ppmd.jpg", "7z", {"a", "-tzip", "-mm=PPMd"}, "Compression method not supported"},
  };
  const auto zip = root() / "book.cbz";
  const auto src = root() / "src";
  write_text(src / "plain.jpg", "plain");
  // Run from inside src, so that the entry names carry no folder part.
  test::run_ok("zip", {"-q", zip.string(), "plain.jpg"}, src);
  for (const Kind& kind : kinds) {
    write_text(src / kind.name, std::string(3000, 'k'));
    std::vector<std::string> args = kind.args;
    args.push_back(zip.string());
    args.push_back(kind.name);
    test::run_ok(kind.program, args, src);
  }
  const Progress progress = test::loading_spinner();
  ::testing::internal::CaptureStderr();
  auto pages = extract_zip(zip, pages_dir(), progress);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ(read_text(pages->front()), "plain");
  for (const Kind& kind : kinds) {
    // The password text is write_page's own, chosen by the error code; for an unknown method the
    // ZIP reader's message is passed on.
    EXPECT_NE(
        shown.find("warning: skipping unreadable page " + kind.name + ": " + kind.reason + "\n"),
        std::string::npos)
        << shown;
  }
  EXPECT_EQ(progress.position(), 6u);
}

TEST_F(ZipPages, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  // No process opens the pipe for writing, so a blocking open would hang the test here.
  ASSERT_EQ(::mkfifo((root() / "pipe.cbz").c_str(), 0600), 0);
  auto pages = extract_zip(root() / "pipe.cbz", pages_dir(), test::loading_spinner());
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().text(), (root() / "pipe.cbz").string() + " is not a regular file");
}

TEST_F(ZipPages, ACorruptEntryEndsTheExtraction) {
  const auto zip = root() / "corrupt.cbz";
  const std::string page(2000, 'p');
  write_zip(zip, {{"1.png", page}, {"2.png", page}}, /*stored=*/true);
  // Damage the stored bytes of the second entry: its checksum no longer matches.
  std::string bytes = read_text(zip);
  // The search for the second copy starts past the end of the first, since the page is one
  // repeated letter and would match again inside it otherwise.
  const size_t second = bytes.find(page, bytes.find(page) + page.size());
  ASSERT_NE(second, std::string::npos);
  bytes[second + 100] = 'X';
  write_text(zip, bytes);
  auto pages = extract_zip(zip, pages_dir(), test::loading_spinner());
  // Unlike an entry that cannot be opened, one that fails while being read is not skipped: the
  // error ends the whole extraction.
  ASSERT_FALSE(pages);
  EXPECT_FALSE(pages.error().text().empty());
}

TEST_F(ZipPages, ABookStreamsPageByPage) {
  std::vector<ZipEntry> entries;
  // Entries are added from 150 down to 1, so page order has to come from sorting. The fill byte is
  // the page number, which ties ch/42.jpg to position 41 below.
  for (int i = 150; i >= 1; --i) entries.push_back({"ch/" + std::to_string(i) + ".jpg", std::string(5000, static_cast<char>(i))});
  write_zip(root() / "big.cbz", entries);
  auto pages = extract_zip(root() / "big.cbz", pages_dir(), test::loading_spinner());
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 150u);
  EXPECT_EQ(pages->back(), root() / "run" / "00149.jpg");
  EXPECT_EQ(read_text(pages->at(41)), std::string(5000, static_cast<char>(42)));
}

// Bytes that deflate to something, but not to nothing.
std::string varied_bytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t seed = 7;
  for (size_t i = 0; i < size; ++i) {
    // The seed is fixed and unsigned overflow wraps, so the bytes are the same in each run. Its
    // top byte goes to every seventh place, which deflate can hardly shrink; the places between
    // hold i / 64, which repeats and shrinks well.
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(i % 7 == 0 ? seed >> 24 : i / 64);
  }
  return bytes;
}

TEST_F(ZipPages, DeflatedPagesComeOutWhole) {
  const std::string page = varied_bytes(300000);
  const auto zip = root() / "book.cbz";
  // Deflated by a ZIP tool of its own, with data descriptors after the data as it streams.
  write_text(root() / "1.jpg", page);
  write_text(root() / "2.png", page.substr(0, 777));
  // An empty entry still counts as a page and gives an empty file.
  write_text(root() / "3.jpg", "");
  const auto made =
      test::run_program("bsdtar", {"--format", "zip", "--options", "zip:compression=deflate", "-cf",
                                   zip.string(), "-C", root().string(), "1.jpg", "2.png", "3.jpg"});
  ASSERT_EQ(made.status, 0) << made.err;
  auto pages = extract_zip(zip, pages_dir(), test::loading_spinner());
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 3u);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 300000 bytes.
  EXPECT_TRUE(read_text(pages->at(0)) == page);
  EXPECT_TRUE(read_text(pages->at(1)) == page.substr(0, 777));
  EXPECT_EQ(read_text(pages->at(2)), "");
}

// A deflated entry whose data or checksum is wrong fails as the ZIP reader has it fail.
TEST_F(ZipPages, ACorruptDeflatedEntryEndsTheExtraction) {
  const std::string page = varied_bytes(5000);
  for (const bool damage_data : {false, true}) {
    const auto zip = root() / "corrupt.cbz";
    write_zip(zip, {{"1.png", page}, {"2.png", page}});
    if (damage_data) {
      std::string bytes = read_text(zip);
      // The first "2.png" is in the entry's local header, and 5 is the length of that name. The
      // page has 715 scattered bytes that hardly compress, so 200 bytes further on is still well
      // before the end of the data.
      const size_t second = bytes.find("2.png") + 5 + 200;  // inside its deflated data
      bytes[second] = static_cast<char>(bytes[second] ^ 0x5a);
      write_text(zip, bytes);
    } else {
      // The data inflate correctly, but their checksum differs from the claimed one, so the whole
      // result is thrown away and the streaming read reports the fault.
      claim_crc(zip, "2.png", 0x12345678);
    }
    auto pages = extract_zip(zip, pages_dir(), test::loading_spinner());
    ASSERT_FALSE(pages) << damage_data;
    EXPECT_FALSE(pages.error().text().empty());
    if (!damage_data) {
      EXPECT_EQ(pages.error().text(), "CRC error");
    }
  }
}

TEST_F(ZipPages, OnlyFullyDescribedDeflatedEntriesInflateWhole) {
  const std::string page = varied_bytes(20000);
  const auto zip = root() / "mixed.cbz";
  {
    int error = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // The order of adding gives the indices used below: 0 deflated by default, 1 stored, 2
    // encrypted.
    for (const char* name : {"deflated.jpg", "stored.jpg", "locked.jpg"}) {
      zip_source_t* source = zip_source_buffer(archive, page.data(), page.size(), 0);
      ASSERT_GE(zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_set_file_compression(archive, 1, ZIP_CM_STORE, 0), 0);
    ASSERT_EQ(zip_file_set_encryption(archive, 2, ZIP_EM_AES_256, "secret"), 0);
    ASSERT_EQ(zip_close(archive), 0);
  }
  int error = 0;
  // Opened anew because the compressed sizes and checksums come from the written archive.
  zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  const auto whole = [&](zip_uint64_t index) {
    zip_stat_t info;
    zip_stat_init(&info);
    EXPECT_EQ(zip_stat_index(archive, index, 0, &info), 0);
    return inflate_whole_entry(archive, index, info);
  };
  const auto deflated = whole(0);
  ASSERT_TRUE(deflated);
  EXPECT_TRUE(std::string(deflated->begin(), deflated->end()) == page);
  EXPECT_FALSE(whole(1));
  EXPECT_FALSE(whole(2));
  zip_stat_t unknown;
  zip_stat_init(&unknown);
  // zip_stat_init leaves no field marked valid, so the same entry that inflated above is now
  // turned down before its data are read.
  EXPECT_FALSE(inflate_whole_entry(archive, 0, unknown));
  zip_discard(archive);
}

}  // namespace
}  // namespace qc
