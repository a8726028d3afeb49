#include "input/outside_tools.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/input_test_support.h"
#include "input/pdf_page_check.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::loading_spinner;
using test::run_ok;
using test::TempDirTest;
using test::tools_on;
using test::write_script;
using test::write_text;
using ::testing::Contains;
using ::testing::HasSubstr;

// Page content for `mutool create`: a blank page of 60 x 80 points with one filled square, placed by
// the page's number so that every page looks different.
std::string page_content(int page) {
  // The square moves up 3 points a page: page 0 has it at y 5, page 6 at y 23. It stays whole up
  // to page 18, where its top is at 5 + 54 + 20 = 79 of the 80 points.
  return "%%MediaBox 0 0 60 80\n0 0 1 rg 10 " + std::to_string(5 + page * 3) + " 20 20 re f\n";
}

// Lets this thread (and the tools it starts) run on only the first `count` of its CPUs, for as
// long as the object lives.
class CpuLimit {
 public:
  explicit CpuLimit(int count) {
    // The old mask has to be read before it is narrowed, as the destructor puts it back. Processes
    // started later inherit the narrowed mask through fork and exec.
    sched_getaffinity(0, sizeof(saved_), &saved_);
    cpu_set_t limited;
    CPU_ZERO(&limited);
    // Picks from the saved mask, because the allowed CPUs need not start at 0: with 2, 3 and 5
    // allowed and a count of 2, the new mask is 2 and 3. With fewer allowed than asked for, it
    // takes them all.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &limited), ++taken;
    sched_setaffinity(0, sizeof(limited), &limited);
  }
  ~CpuLimit() { sched_setaffinity(0, sizeof(saved_), &saved_); }
  // Counts the CPUs this thread may use now, not those of the machine, so a test must ask before
  // it makes a CpuLimit.
  static int available() {
    cpu_set_t set;
    sched_getaffinity(0, sizeof(set), &set);
    return CPU_COUNT(&set);
  }

 private:
  cpu_set_t saved_;
};

class OutsideTools : public TempDirTest {
 protected:
  // The base class goes first, as both folders are made under root().
  void SetUp() override {
    TempDirTest::SetUp();
    temp_ = root() / "run";
    bin_ = root() / "bin";
    fs::create_directories(temp_);
    fs::create_directories(bin_);
  }

  // A search path holding only the named real tools, and whatever stand-ins the test writes into
  // the same folder (bin_ unless another is named).
  ProcessSpec only(std::initializer_list<const char*> tools, fs::path folder = {}) {
    // A default argument cannot name a member, so an empty path stands for bin_.
    if (folder.empty()) folder = bin_;
    fs::create_directories(folder);
    // create_symlink throws when the link is already there, so a tool can be linked into a folder
    // once only. Tests that loop over tools therefore give each one its own folder.
    for (const char* tool : tools) fs::create_symlink(fs::path("/usr/bin") / tool, folder / tool);
    return tools_on(folder.string());
  }

  // A folder of pages 1.jpg .. n.jpg under src/, packed by bsdtar in the given format.
  fs::path make_archive(const std::string& name, int pages, const std::string& format = "ustar") {
    const auto src = root() / "src";
    std::vector<std::string> args{"--format", format, "-cf", (root() / name).string()};
    // Packs the last page first, so pages that come back in order were sorted and did not just
    // keep the archive's order.
    for (int i = pages; i >= 1; --i) {
      write_text(src / "book" / (std::to_string(i) + ".jpg"), "page" + std::to_string(i));
      args.push_back("book/" + std::to_string(i) + ".jpg");
    }
    // Runs inside src so that the entries are named "book/1.jpg", without the path of the test's
    // folder.
    run_ok("bsdtar", args, src);
    return root() / name;
  }

  // Writes one content file a page and hands them to `mutool create` in order, so content 0
  // becomes page 1 of the PDF. The content files stay in root(), away from the output in temp_.
  fs::path make_pdf(int pages) {
    std::vector<std::string> args{"create", "-o", (root() / "book.pdf").string()};
    for (int i = 0; i < pages; ++i) {
      const auto content = root() / ("page" + std::to_string(i) + ".txt");
      write_text(content, page_content(i));
      args.push_back(content.string());
    }
    run_ok("mutool", args);
    return root() / "book.pdf";
  }

  // A stand-in that notes its arguments in root()/"NAME.log" (one line a run), then runs the real
  // tool, unless `script` (run first) ends it.
  void wrap_tool(const std::string& name, const std::string& script = "") {
    write_script(bin_ / name, "echo \"$*\" >> \"" + (root() / (name + ".log")).string() + "\"\n" +
                                  script + "\nexec /usr/bin/" + name + " \"$@\"");
  }

  // The lines of a wrapped tool's log that start with `prefix`, sorted.
  std::vector<std::string> log_of(const std::string& name, const std::string& prefix = "") {
    std::vector<std::string> lines;
    std::istringstream in(test::read_text(root() / (name + ".log")));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(prefix)) lines.push_back(line);
    // Runs that work side by side log in whatever order they start, so only a sorted list can be
    // compared.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Every page file by name with its bytes.
  std::map<std::string, std::string> contents_of(const PageList& pages) {
    // Keyed by bare file name, which is enough for PDF pages as they all lie in one folder. Two
    // pages of the same name in different folders would leave only the later one.
    std::map<std::string, std::string> files;
    for (const auto& page : pages) files[page.filename().string()] = test::read_text(page);
    return files;
  }

  // The pages that rasterize_pdf drew at 30 dpi into temp_.
  Result<PageList> rasterised(const PdfInput& pdf, const Progress& progress) {
    QC_ASSIGN_OR_RETURN(PdfRaster raster, rasterize_pdf(pdf, temp_, 30, progress));
    // A member is not moved from on return by itself, so without std::move the list would be
    // copied.
    return std::move(raster.pages);
  }

  // Keeps the order of the list, unlike contents_of, so comparing the result also checks the order
  // of the pages.
  std::vector<std::string> names_of(const PageList& pages) {
    std::vector<std::string> names;
    for (const auto& page : pages) names.push_back(page.filename().string());
    return names;
  }

  fs::path temp_, bin_;
};

TEST_F(OutsideTools, UnpacksATarWithTheFirstTool) {
  const auto tar = make_archive("book.cbt", 10);
  const Progress progress = loading_spinner();
  auto pages = unpack_archive(tar, temp_, progress);
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 10u);
  EXPECT_EQ(pages->front(), temp_ / "archive" / "book" / "1.jpg");
  // Ten pages tell number order from text order, which would put "10.jpg" right after "1.jpg".
  EXPECT_EQ(pages->back(), temp_ / "archive" / "book" / "10.jpg");
  EXPECT_FALSE(progress.length());  // archives keep the spinner
}

TEST_F(OutsideTools, TheToolsSniffTheContentNotTheName) {
  // A 7z archive under a .cbr name, as RARs cannot be made here.
  const auto cbr = make_archive("book.cbr", 3, "7zip");
  // 7z is the only tool on this path, so it has to recognise the format by itself under the wrong
  // extension.
  auto by_7z = unpack_archive(cbr, temp_, loading_spinner(), only({"7z"}));
  ASSERT_TRUE(by_7z) << by_7z.error().text();
  EXPECT_EQ(names_of(*by_7z), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
}

TEST_F(OutsideTools, FallsBackToUnarWhenBsdtarIsMissing) {
  const auto tar = make_archive("book.tar", 2);
  auto pages = unpack_archive(tar, temp_, loading_spinner(), only({"unar"}));
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_EQ(names_of(*pages), (std::vector<std::string>{"1.jpg", "2.jpg"}));
  // The bytes show that the second name also holds the second page.
  EXPECT_EQ(test::read_text(pages->at(1)), "page2");
}

TEST_F(OutsideTools, NoWorkingToolMeansTheArchiveCannotBeExtracted) {
  const auto tar = make_archive("book.tar", 1);
  // An empty folder as the search path means that no tool can be started, and only then does the
  // message say what to install.
  auto none = unpack_archive(tar, temp_, loading_spinner(), only({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "could not extract " + tar.string() + " (install bsdtar, unar or 7z)");

  // Here the real tools do start but cannot read the file. The end of the message is up to the
  // last of them, so only its beginning is compared.
  write_text(root() / "junk.cb7", std::string(3000, 'j'));
  auto junk = unpack_archive(root() / "junk.cb7", temp_, loading_spinner());
  ASSERT_FALSE(junk);
  EXPECT_THAT(junk.error().text(), HasSubstr("could not extract"));
}

// Standard input comes from a pipe that holds `text`, for as long as the object lives.
class StandardInputFrom {
 public:
  // Standard input is duplicated before the pipe replaces it. The text is written before anyone
  // reads, so it must fit into the pipe's buffer or the write would block. Closing the write end
  // gives a reader end of file after the text.
  explicit StandardInputFrom(const std::string& text) : saved_(::dup(STDIN_FILENO)) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    (void)!::write(fds[1], text.data(), text.size());
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  // Puts the original standard input back over the pipe, then closes the spare descriptor.
  ~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST_F(OutsideTools, ToolsReadNothingOfTheProgramsStandardInput) {
  // 7z asks for an archive's password there: a prompt that is never shown and an answer that is
  // never typed.
  const fs::path seen = root() / "seen";
  write_script(bin_ / "bsdtar", "cat > \"" + seen.string() + "\"; echo page > \"$4/p.png\"");
  write_text(root() / "any.cb7", "x");
  // Needs a name, as an unnamed object would restore standard input before the tool starts.
  const StandardInputFrom typed("secret\n");
  auto pages = unpack_archive(root() / "any.cb7", temp_, loading_spinner(), only({}));
  ASSERT_TRUE(pages) << pages.error().text();
  // An empty file means the tool met end of file at once. Had it inherited the program's standard
  // input, "secret" would be here.
  EXPECT_EQ(test::read_text(seen), "");
}

TEST_F(OutsideTools, WhenEveryToolFailsTheLastOneSaysWhy) {
  const fs::path archive = root() / "any.cb7";
  write_text(archive, "x");
  // unar is not on this path, so after this failure 7z is the last to run, and this message must
  // not show up in the error.
  write_script(bin_ / "bsdtar", "echo 'bsdtar: not this one' >&2; exit 1");
  // As 7z puts it: blank lines, then the archive's name, then the reason.
  write_script(bin_ / "7z", "printf '\\n  \\nERROR: " + archive.string() +
                                "\\nCannot open the file as archive  \\nmore\\n' >&2; exit 2");
  // Of the last tool's lines, the blank ones and the one naming the archive are passed over. The
  // first line left is quoted with its trailing spaces cut, and "more" is dropped.
  auto reason = unpack_archive(archive, temp_, loading_spinner(), only({}));
  ASSERT_FALSE(reason);
  EXPECT_EQ(reason.error().text(), "could not extract " + archive.string() +
                                       ": 7z failed: Cannot open the file as archive");

  write_script(bin_ / "7z", "exit 2");
  auto silent = unpack_archive(archive, temp_, loading_spinner(), only({}));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().text(),
            "could not extract " + archive.string() + ": 7z failed with exit code 2");
}

TEST_F(OutsideTools, AnArchiveWithAPasswordSaysSoWhicheverToolTriedLast) {
  write_text(root() / "src" / "p.png", "p");
  // Without -mhe=on, 7z encrypts the file's data but not the list of names, so a tool can still
  // list this archive without the password.
  run_ok("7z", {"a", "-psecret", (root() / "locked.cb7").string(), "p.png"}, root() / "src");
  for (const char* tool : {"unar", "7z"}) {
    // A folder for each tool makes it the only one on the path, and so the last one tried.
    auto pages = unpack_archive(root() / "locked.cb7", temp_, loading_spinner(),
                                only({tool}, root() / tool));
    ASSERT_FALSE(pages) << tool;
    EXPECT_EQ(pages.error().text(), "could not extract " + (root() / "locked.cb7").string() +
                                        ": the archive needs a password")
        << tool;
  }
}

TEST_F(OutsideTools, ALaterToolUnpacksIntoAnEmptiedFolder) {
  const auto tar = make_archive("book.tar", 2);
  // A bsdtar that writes a stray page and half of a real one, then fails.
  write_script(bin_ / "bsdtar",
               "mkdir -p \"$4/book\"; echo partial > \"$4/0-left-over.png\"; "
               "echo half > \"$4/book/1.jpg\"; echo broken >&2; exit 1");
  auto pages = unpack_archive(tar, temp_, loading_spinner(), only({"unar"}));
  ASSERT_TRUE(pages) << pages.error().text();
  // The whole list is compared, because a leftover "0-left-over.png" would come before the real
  // pages.
  EXPECT_EQ(*pages,
            (PageList{temp_ / "archive" / "book" / "1.jpg", temp_ / "archive" / "book" / "2.jpg"}));
  // The failed tool left "half" under this name, so "page1" shows that the second tool wrote the
  // file afresh.
  EXPECT_EQ(test::read_text(pages->front()), "page1");
}

TEST_F(OutsideTools, UnarUnpacksIntoTheFolderItself) {
  // Two names at the top, for which unar would make a folder of its own.
  write_text(root() / "src" / "a.png", "a");
  write_text(root() / "src" / "b.png", "b");
  run_ok("bsdtar", {"-cf", (root() / "two.tar").string(), "a.png", "b.png"}, root() / "src");
  auto pages = unpack_archive(root() / "two.tar", temp_, loading_spinner(), only({"unar"}));
  ASSERT_TRUE(pages) << pages.error().text();
  // Compares full paths, since the bare names would also match pages put into a folder named after
  // the archive.
  EXPECT_EQ(*pages, (PageList{temp_ / "archive" / "a.png", temp_ / "archive" / "b.png"}));
}

TEST_F(OutsideTools, ASuccessfulToolWithoutImagesEndsTheSearch) {
  write_text(root() / "notes.tar", "x");
  write_script(bin_ / "bsdtar", "echo text > \"$4/notes.txt\"");
  // Leaves a marker file if it is ever run, which the last check of this test looks for.
  write_script(bin_ / "unar", "touch \"" + (root() / "unar-ran").string() + "\"");
  auto pages = unpack_archive(root() / "notes.tar", temp_, loading_spinner(), only({}));
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().text(), "no images found in " + (temp_ / "archive").string());
  EXPECT_FALSE(fs::exists(root() / "unar-ran"));
}

TEST_F(OutsideTools, UnpackedArchivesCannotReachOutsideTheirFolder) {
  // An archive with a "../" entry, a link to a file outside and a link to a folder outside.
  const auto src = root() / "src";
  write_text(src / "a.jpg", "a");
  write_text(src / "inside.jpg", "inside");
  write_text(root() / "private" / "secret.jpg", "secret");
  fs::create_symlink(root() / "private" / "secret.jpg", src / "secret_link.jpg");
  fs::create_directory_symlink(root() / "private", src / "private_link");
  // -s renames a.jpg to "../../escape.jpg" and -P lets bsdtar store the ".." as it is. Unpacked in
  // temp_ / "archive", that name would lead to root() / "escape.jpg".
  run_ok("bsdtar", {"-cf", (root() / "evil.tar").string(), "-P", "-s", ",^a.jpg$,../../escape.jpg,",
                    "a.jpg", "inside.jpg", "secret_link.jpg", "private_link"},
         src);
  // The empty ProcessSpec covers the default search path, and the other two leave just one tool
  // each.
  const ProcessSpec searches[] = {ProcessSpec{}, only({"unar"}, root() / "unar-only"),
                                  only({"7z"}, root() / "7z-only")};
  for (const ProcessSpec& search : searches) {
    // Each search starts without the pages of the one before, which could otherwise hide that its
    // own tool unpacked nothing.
    fs::remove_all(temp_ / "archive");
    auto pages = unpack_archive(root() / "evil.tar", temp_, loading_spinner(), search);
    ASSERT_TRUE(pages) << pages.error().text();
    for (const auto& page : *pages) {
      // canonical follows links, so a link that lies in the folder but points out of it shows up
      // under its target's path.
      const auto real = fs::canonical(page);
      EXPECT_TRUE(real.string().starts_with(fs::canonical(temp_ / "archive").string())) << real;
      EXPECT_NE(test::read_text(page), "secret");
    }
    // The ordinary entry must still come out, so giving up on the whole archive does not pass.
    EXPECT_THAT(names_of(*pages), Contains("inside.jpg"));
    EXPECT_FALSE(fs::exists(root() / "escape.jpg"));
    // This is where the entry would land if only one of its two ".." steps were taken.
    EXPECT_FALSE(fs::exists(temp_ / "escape.jpg"));
  }
}

TEST_F(OutsideTools, AnInputNameThatLooksLikeAnOptionStaysAFileName) {
  write_text(root() / "src" / "p.png");
  // bsdtar gets the full path here, so the leading "-" plays no part in making the archive.
  run_ok("bsdtar", {"-cf", (root() / "-x.tar").string(), "p.png"}, root() / "src");
  // Relative to the working folder, as a user would type it.
  const test::WorkingFolder in_root(root());
  for (const char* tool : {"unar", "7z"}) {
    fs::remove_all(temp_ / "archive");
    // The relative name begins with "-", so a tool that got it unchanged would take it for options
    // and find no archive to open.
    auto pages = unpack_archive("-x.tar", temp_, loading_spinner(), only({tool}, root() / tool));
    ASSERT_TRUE(pages) << tool << ": " << pages.error().text();
    EXPECT_EQ(names_of(*pages), (std::vector<std::string>{"p.png"})) << tool;
  }
}

TEST_F(OutsideTools, WildcardCharactersInAnInputNameAreTakenLiterally) {
  write_text(root() / "src" / "mine.png");
  write_text(root() / "src" / "other.png");
  run_ok("bsdtar", {"--format", "7zip", "-cf", (root() / "x?.cb7").string(), "mine.png"}, root() / "src");
  // As a pattern, "x?.cb7" also matches this second archive. A tool that expanded it could bring
  // in other.png, while the literal name leads to mine.png alone.
  run_ok("bsdtar", {"--format", "7zip", "-cf", (root() / "x1.cb7").string(), "other.png"}, root() / "src");
  for (const char* tool : {"unar", "7z"}) {
    fs::remove_all(temp_ / "archive");
    auto pages = unpack_archive(root() / "x?.cb7", temp_, loading_spinner(), only({tool}, root() / tool));
    ASSERT_TRUE(pages) << tool << ": " << pages.error().text();
    EXPECT_EQ(names_of(*pages), (std::vector<std::string>{"mine.png"})) << tool;
  }
}

TEST_F(OutsideTools, RunToolReportsTheExitCodeAndStandardError) {
  // The octal bytes 342 200 224 are an em dash in UTF-8, the same bytes as e2 80 94 in the
  // expected text. The doubled backslashes leave the decoding to the shell's printf.
  write_script(bin_ / "noisy", "printf 'bad \\342\\200\\224 input\\n' >&2; echo ignored; exit 3");
  // The bytes 377 376 are not valid UTF-8. The error text is then empty, but the exit code still
  // comes through.
  write_script(bin_ / "binary", "printf '\\377\\376' >&2; exit 2");
  const ProcessSpec in_bin = only({});
  auto noisy = run_tool(tool_command(in_bin, "noisy", {}), temp_, std::nullopt, loading_spinner());
  // A tool that ran and failed is still a result, with its exit code inside. Only a tool that
  // could not be started gives an error.
  ASSERT_TRUE(noisy) << noisy.error().text();
  EXPECT_EQ(noisy->exit_code, 3);
  EXPECT_EQ(noisy->error, "bad \xe2\x80\x94 input\n");
  auto binary =
      run_tool(tool_command(in_bin, "binary", {}), temp_, std::nullopt, loading_spinner());
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->exit_code, 2);
  EXPECT_EQ(binary->error, "");
  auto missing = run_tool(tool_command(in_bin, "missing", {}), temp_, 5, loading_spinner());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");
  EXPECT_EQ(missing.error().code(), ErrorCode::NotStarted);
}

TEST_F(OutsideTools, RunToolShowsHowManyFilesTheToolHasWritten) {
  // Three entries, one hidden and one in a sub-folder, then a pause long enough to be polled.
  write_script(bin_ / "slow", "mkdir -p \"$1/sub\"; touch \"$1/a.png\" \"$1/.b\" \"$1/sub/c.txt\"; sleep 0.5");
  auto lines = std::make_shared<std::vector<std::string>>();
  const Progress spinner = loading_spinner(lines);
  // The folder the script writes into is also the one whose files run_tool counts.
  const ProcessSpec slow = tool_command(only({}), "slow", {temp_.string()});
  auto result = run_tool(slow, temp_, std::nullopt, spinner);
  ASSERT_TRUE(result) << result.error().text();
  // The hidden file and the one in the sub-folder count, but the sub-folder itself does not:
  // a.png, .b and c.txt make 3.
  EXPECT_EQ(spinner.position(), 3u);
  EXPECT_FALSE(spinner.length());
  EXPECT_THAT(*lines, Contains(HasSubstr("3 page(s)")));

  const Progress bar = loading_spinner();
  // The second run touches the same three files, so the position is 3 again, now out of a known
  // total of 12.
  ASSERT_TRUE(run_tool(slow, temp_, 12, bar));
  EXPECT_EQ(bar.length(), 12u);
  EXPECT_EQ(bar.position(), 3u);
}

TEST_F(OutsideTools, MegabytesOnStandardErrorDoNotStallTheTool) {
  // Eight million bytes are far more than a pipe holds. Unless they are taken in while the tool
  // runs, it would block on its writes and never reach the page.
  write_script(bin_ / "bsdtar",
               "head -c 8000000 /dev/zero | tr '\\0' e >&2; echo page > \"$4/p.png\"");
  write_text(root() / "loud.tar", "x");
  auto pages = unpack_archive(root() / "loud.tar", temp_, loading_spinner(), only({}));
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_EQ(*pages, (PageList{temp_ / "archive" / "p.png"}));
}

TEST_F(OutsideTools, RasterisesAPdfWithMutool) {
  const auto pdf = make_pdf(3);
  const Progress progress = loading_spinner();
  auto raster = rasterize_pdf(PdfInput(pdf), temp_, 30, progress);
  ASSERT_TRUE(raster) << raster.error().text();
  EXPECT_EQ(names_of(raster->pages),
            (std::vector<std::string>{"p00001.png", "p00002.png", "p00003.png"}));
  EXPECT_EQ(raster->pages.front().parent_path(), temp_ / "pdf");
  EXPECT_EQ(raster->page_numbers, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(raster->drawn_by, PdfRasteriser::Mutool);
  EXPECT_EQ(raster->page_count, 3u);
  // The spinner has become a bar, with the document's page count as its length.
  EXPECT_EQ(progress.length(), 3u);
}

TEST_F(OutsideTools, FallsBackToPdftoppmInAnEmptiedFolder) {
  const auto pdf = make_pdf(2);
  // A mutool that writes four pages and then gives up.
  write_script(bin_ / "mutool",
               "[ \"$1\" = draw ] || exit 1; for i in 1 2 3 4; do echo x > \"$(dirname \"$6\")/p0000$i.png\"; done; exit 1");
  auto raster =
      rasterize_pdf(PdfInput(pdf, only({"pdftoppm", "pdfinfo"})), temp_, 30, loading_spinner());
  ASSERT_TRUE(raster) << raster.error().text();
  // Two documents' worth of stray pages were left by mutool, and none of them may be in the list.
  // The names come from pdftoppm, which pads page numbers only as far as the page count needs.
  EXPECT_EQ(names_of(raster->pages), (std::vector<std::string>{"p-1.png", "p-2.png"}));
  EXPECT_EQ(raster->page_numbers, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(raster->drawn_by, PdfRasteriser::Pdftoppm);
}

TEST_F(OutsideTools, RasterisesRunsOfPagesTogetherIntoTheSameFiles) {
  if (CpuLimit::available() < 3) GTEST_SKIP() << "needs three CPUs";
  const auto pdf = make_pdf(7);
  wrap_tool("mutool");
  const ProcessSpec search = only({"pdfinfo"});
  std::map<std::string, std::string> alone, together;
  {
    // The block ends this limit before the next one begins. A CpuLimit made inside it could pick
    // from this one CPU only.
    const CpuLimit one(1);
    auto pages = rasterised(PdfInput(pdf, search), loading_spinner());
    ASSERT_TRUE(pages) << pages.error().text();
    alone = contents_of(*pages);
  }
  // With one CPU there is a single command without a page range, which draws the whole document.
  const auto draw = "draw -q -r 30 -o " + (temp_ / "pdf" / "p%05d.png").string() + " " + pdf.string();
  EXPECT_EQ(log_of("mutool", "draw"), (std::vector<std::string>{draw}));
  fs::remove_all(temp_ / "pdf");
  // The wrapped tool appends to its log, so the first round's line has to go before the second
  // round.
  fs::remove(root() / "mutool.log");
  {
    const CpuLimit three(3);
    const Progress progress = loading_spinner();
    auto pages = rasterised(PdfInput(pdf, search), progress);
    ASSERT_TRUE(pages) << pages.error().text();
    together = contents_of(*pages);
    EXPECT_EQ(progress.length(), 7u);
  }
  // Seven pages over three CPUs make runs of 3, 2 and 2, the spare page going to the first.
  EXPECT_EQ(log_of("mutool", "draw"),
            (std::vector<std::string>{draw + " 1-3", draw + " 4-5", draw + " 6-7"}));
  ASSERT_EQ(alone.size(), 7u);
  EXPECT_EQ(alone.rbegin()->first, "p00007.png");
  // If the pages looked alike, the comparison below could not notice pages that had been swapped.
  EXPECT_NE(alone.begin()->second, alone.rbegin()->second);
  EXPECT_EQ(together, alone);
}

TEST_F(OutsideTools, AFailedRunStopsTheOthersAndPdftoppmDrawsInRuns) {
  if (CpuLimit::available() < 3) GTEST_SKIP() << "needs three CPUs";
  const auto pdf = make_pdf(7);
  const ProcessSpec search = only({"pdfinfo"});
  std::map<std::string, std::string> alone;
  {
    const CpuLimit one(1);
    // There is no mutool in bin_ yet, so pdftoppm draws these reference pages, and on one CPU it
    // does so in one command.
    wrap_tool("pdftoppm");
    auto pages = rasterised(PdfInput(pdf, search), loading_spinner());
    ASSERT_TRUE(pages) << pages.error().text();
    alone = contents_of(*pages);
  }
  fs::remove(root() / "pdftoppm.log");
  // The first run fails at once after writing a stray page; the others would draw for a minute.
  const fs::path pids = root() / "pids";
  // The eighth argument is the page range, after the output pattern and the PDF. exec keeps the
  // process id that the shell has just noted, so the id in the file is that of the sleep.
  write_script(bin_ / "mutool", "[ \"$1\" = draw ] || exit 1; echo x > \"$(dirname \"$6\")/p00099.png\"\n"
                                "[ \"$8\" = 1-3 ] && exit 1\necho $$ >> \"" + pids.string() + "\"; exec sleep 60");
  const CpuLimit three(3);
  auto pages = rasterised(PdfInput(pdf, search), loading_spinner());
  ASSERT_TRUE(pages) << pages.error().text();
  // Equal contents also mean that the stray p00099.png was cleared before pdftoppm began.
  EXPECT_EQ(contents_of(*pages), alone);
  EXPECT_EQ(alone.size(), 7u);
  EXPECT_EQ(alone.begin()->first, "p-1.png");
  const std::string draw = "-r 30 -png -f ";
  const std::string rest = pdf.string() + " " + (temp_ / "pdf" / "p").string();
  // pdftoppm gets the same split as mutool, given as first and last page: 1 to 3, 4 to 5 and 6 to
  // 7.
  EXPECT_EQ(log_of("pdftoppm"), (std::vector<std::string>{draw + "1 -l 3 " + rest, draw + "4 -l 5 " + rest,
                                                          draw + "6 -l 7 " + rest}));
  // The runs that were still drawing are gone.
  std::istringstream started(test::read_text(pids));
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
  // has waited for still exists, so this also checks that the stopped runs were reaped.
  for (pid_t pid; started >> pid;) EXPECT_NE(kill(pid, 0), 0) << pid;
}

TEST_F(OutsideTools, PdftoppmRunsThatDoNotFitTheDocumentGiveWayToOneCommand) {
  if (CpuLimit::available() < 4) GTEST_SKIP() << "needs four CPUs";
  const auto pdf = make_pdf(7);
  // A page count larger than the document's: the last run asks for pages that are not there.
  write_script(bin_ / "pdfinfo", "echo 'Pages: 12'");
  // Twelve pages on four CPUs make the runs 1-3, 4-6, 7-9 and 10-12, the last of them wholly past
  // page 7.
  wrap_tool("pdftoppm");
  const CpuLimit four(4);
  auto pages = rasterised(PdfInput(pdf, only({})), loading_spinner());
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_EQ(names_of(*pages).back(), "p-7.png");
  EXPECT_EQ(pages->size(), 7u);
  const std::string rest = pdf.string() + " " + (temp_ / "pdf" / "p").string();
  EXPECT_THAT(log_of("pdftoppm"), Contains("-r 30 -png -f 10 -l 12 " + rest));
  // The command without a range is the second attempt, which needs no page count to draw the seven
  // real pages.
  EXPECT_THAT(log_of("pdftoppm"), Contains("-r 30 -png " + rest));
}

TEST_F(OutsideTools, APdfNeedsOneOfTheRasterisers) {
  const auto pdf = make_pdf(1);
  // pdfinfo can count the pages but not draw them, so it does not stand in for a rasteriser.
  auto none = rasterised(PdfInput(pdf, only({"pdfinfo"})), loading_spinner());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "PDF input needs `mutool` (MuPDF) or `pdftoppm` (Poppler) on PATH");
}

TEST_F(OutsideTools, PdftoppmFailureCarriesItsMessage) {
  write_text(root() / "bad.pdf", "not a pdf");
  write_script(bin_ / "pdftoppm", "printf 'Syntax Error: broken\\n' >&2; exit 1");
  auto stand_in = rasterised(PdfInput(root() / "bad.pdf", only({"mutool"})), loading_spinner());
  ASSERT_FALSE(stand_in);
  EXPECT_EQ(stand_in.error().text(), "pdftoppm failed: Syntax Error: broken\n");

  auto real = rasterised(PdfInput(root() / "bad.pdf"), loading_spinner());
  ASSERT_FALSE(real);
  // The wording after the prefix belongs to the installed pdftoppm, so it is not compared.
  EXPECT_THAT(real.error().text(), ::testing::StartsWith("pdftoppm failed: "));
}

TEST_F(OutsideTools, CountsPdfPagesWithEitherTool) {
  const auto pdf = make_pdf(4);
  EXPECT_EQ(pdf_page_count(PdfInput(pdf)), 4u);
  EXPECT_EQ(pdf_page_count(PdfInput(pdf, only({"pdfinfo"}))), 4u);
  EXPECT_EQ(pdf_page_count(PdfInput(pdf, only({"mutool"}, root() / "mutool-only"))), 4u);
  // This folder does not exist, so neither tool can be started and there is no count.
  EXPECT_EQ(pdf_page_count(PdfInput(pdf, tools_on(bin_.string() + "/none"))), std::nullopt);
}

TEST_F(OutsideTools, ReadsPageCountsAsTheToolsPrintThem) {
  struct Case {
    std::string mutool_output;
    std::string pdfinfo_output;
    std::optional<uint64_t> count;
  };
  // mutool's number wins when it can be read, even a 0 or one with a "+". Otherwise the first
  // pdfinfo line that starts with exactly "Pages:" decides, so "twelve" is not rescued by the line
  // after it. The twenty nines are more than 64 bits hold, so that row falls to pdfinfo's 3.
  const Case cases[] = {
      {"12\n", "", 12},
      {"+7", "", 7},
      {"0", "", 0},
      {"error: no such object\n", "Title: x\r\nPages:           12\r\n", 12},
      {"", "Pages: twelve\nPages: 12\n", std::nullopt},
      {"", "  Pages: 12\n", std::nullopt},
      {"", "pages: 12\n", std::nullopt},
      {"99999999999999999999", "Pages: 3", 3},
  };
  for (const auto& c : cases) {
    write_text(root() / "mutool.out", c.mutool_output);
    write_text(root() / "pdfinfo.out", c.pdfinfo_output);
    // The exit code is 1 on purpose: a count that was printed is used even when mutool reports a
    // failure.
    write_script(bin_ / "mutool", "cat \"" + (root() / "mutool.out").string() + "\"; exit 1");
    write_script(bin_ / "pdfinfo", "cat \"" + (root() / "pdfinfo.out").string() + "\"");
    EXPECT_EQ(pdf_page_count(PdfInput("any.pdf", only({}))), c.count)
        << c.mutool_output << c.pdfinfo_output;
  }
  // A per-page report without the count leaves it to pdfinfo's summary.
  write_script(bin_ / "pdfinfo", "[ \"$1\" = -f ] && exit 1; echo 'Pages: 5'");
  // mutool still prints the last row's oversized number, so the count has to come from pdfinfo run
  // without -f.
  EXPECT_EQ(pdf_page_count(PdfInput("any.pdf", only({}))), 5u);
}

TEST_F(OutsideTools, OnePdfinfoRunGivesThePageCountAndThePageSizes) {
  const auto pdf = make_pdf(3);
  wrap_tool("pdfinfo");
  // Both calls below must share this object, as the pdfinfo report is kept with it. A second
  // PdfInput would run the tool again.
  const PdfInput input(pdf, only({"pdftoppm"}));
  const Progress progress = loading_spinner();
  auto pages = rasterised(input, progress);
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_EQ(progress.length(), 3u);
  const std::vector<PdfPageSize> sizes = pdf_page_sizes(input, PdfRasteriser::Pdftoppm, temp_);
  ASSERT_EQ(sizes.size(), 3u);
  // The size is the 60 x 80 MediaBox written by page_content.
  EXPECT_EQ(sizes[0].width, 60);
  EXPECT_EQ(sizes[0].height, 80);
  // One line in the log means one run. The last page asked for is the largest 32-bit int, so the
  // range covers the document before its length is known.
  EXPECT_EQ(log_of("pdfinfo"), (std::vector<std::string>{"-f 1 -l 2147483647 " + pdf.string()}));
}

}  // namespace
}  // namespace qc
