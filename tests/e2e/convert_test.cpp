// Whole conversions through the built binary, checked with the real archive, image and PDF tools.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "e2e/program_run.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "support/page_gen.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::run_program;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives each test a fresh root folder with a "tmp" folder inside it, and helpers that make input
// pages, run quillcut or an outside tool, and look at what was left behind. Inputs and outputs
// belong beside "tmp", never in it, or temp_folder_is_empty would report them as leftovers.
class ConvertTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it has to be called here, and before root()
    // is used.
    TempDirTest::SetUp();
    fs::create_directories(root() / "tmp");
  }

  // Runs quillcut with its own temporary folder, so that a test can see what a run leaves there.
  Outcome quillcut(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    ProcessSpec spec;
    spec.program = QUILLCUT_BINARY;
    spec.args = std::move(args);
    // Points the program's temporary files at the test's own folder. The caller's variables are
    // added after it, for example a PATH without any tools.
    spec.extra_env = {{"TMPDIR", (root() / "tmp").string()}};
    for (auto& e : env) spec.extra_env.push_back(std::move(e));
    return run_program(std::move(spec));
  }

  // Outside tools run without the changed TMPDIR, so what they do does not affect the check for
  // leftovers.
  Outcome tool(std::string program, std::vector<std::string> args) {
    return run_program(std::move(program), std::move(args));
  }

  // Worth checking after failed runs as well as good ones, since both have to clean up.
  bool temp_folder_is_empty() const { return fs::is_empty(root() / "tmp"); }

  // A folder of generated comic pages as JPEG files, named so that natural order matters.
  fs::path make_page_folder(uint32_t count, uint32_t width = 900, uint32_t height = 1380) {
    const fs::path folder = root() / "pages";
    fs::create_directories(folder);
    for (uint32_t i = 0; i < count; ++i) {
      test::PageStyle style;
      style.width = width;
      style.height = height;
      // A seed of its own for each page, together with 4, 5 or 6 requested panels in turn, keeps
      // the pages of a book from being copies of one another.
      style.seed = i + 1;
      auto page = test::make_comic_page(style, 4 + i % 3);
      EXPECT_TRUE(write_jpeg_file(page.image, folder / fmt::format("page{}.jpg", i + 1), 90));
    }
    return folder;
  }

  // Packs the generated pages with the zip tool. -j drops the folder names, so the entries are
  // plain page1.jpg, page2.jpg and so on. The folder is listed in no fixed order, so the archive's
  // entries may not be in page order either.
  fs::path make_cbz(uint32_t count) {
    const fs::path folder = make_page_folder(count);
    const fs::path cbz = root() / "book.cbz";
    std::vector<std::string> args = {"-q", "-j", cbz.string()};
    for (const auto& entry : fs::directory_iterator(folder)) args.push_back(entry.path().string());
    EXPECT_EQ(tool("zip", args).status, 0);
    return cbz;
  }
};

// Reads a line from the front, piece by piece; once a piece does not match, every later one fails.
class LineScan {
 public:
  // Keeps a view and not a copy, so the text must outlive the scan.
  explicit LineScan(std::string_view text) : rest_(text) {}

  // Consumes the word only if the text starts with it. A failed scan stays where it is, which is
  // why calls can be chained and the result checked once at the end.
  LineScan& literal(std::string_view word) {
    ok_ = ok_ && rest_.starts_with(word);
    if (ok_) rest_.remove_prefix(word.size());
    return *this;
  }
  // One or more of the characters.
  LineScan& some_of(std::string_view characters) {
    // find_first_not_of returns npos when every remaining character matches; the min turns that
    // into the whole remaining length. Empty text gives 0 and fails.
    const size_t length = std::min(rest_.find_first_not_of(characters), rest_.size());
    ok_ = ok_ && length > 0;
    if (ok_) rest_.remove_prefix(length);
    return *this;
  }
  LineScan& number(uint32_t& value) {
    const std::string_view before = rest_;
    some_of("0123456789");
    // The digits read are the difference between the text before and after: "12 page" has 7
    // characters and " page" has 5, so the first 2 are converted. On a failure `value` keeps what
    // it held before.
    if (ok_) value = static_cast<uint32_t>(std::stoul(std::string(before.substr(0, before.size() - rest_.size()))));
    return *this;
  }
  // Skips to just after the last occurrence of the word.
  LineScan& past_last(std::string_view word) {
    // Searching from the back lets the skipped part contain the word itself. In "a in b.pdf in
    // 1.2s" the scan continues at "1.2s", not at "b.pdf".
    const size_t at = rest_.rfind(word);
    ok_ = ok_ && at != std::string_view::npos;
    if (ok_) rest_.remove_prefix(at + word.size());
    return *this;
  }
  // Demands that the whole text was used up, while ok() accepts text left over after the last
  // piece.
  bool at_end() const { return ok_ && rest_.empty(); }
  bool ok() const { return ok_; }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// The count of the "Wrote {} page(s) to {} in {:.1f}s" line, or 0 without one.
size_t wrote_pages(const std::string& out) {
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line = std::string_view(out).substr(start, end - start);
    // The sentence may start anywhere in its line, so whatever stands before it is ignored.
    const size_t wrote = line.find("Wrote ");
    if (wrote == std::string_view::npos) continue;
    uint32_t pages = 0;
    LineScan scan(line.substr(wrote));
    scan.literal("Wrote ").number(pages).literal(" page(s) to ");
    // The path is of unknown content, so the scan jumps to the last " in " and then insists on a
    // time such as "1.2s" up to the end of the line. A line that merely begins alike is passed
    // over and the search goes on.
    if (scan.past_last(" in ").some_of("0123456789").literal(".").some_of("0123456789").literal("s").at_end()) {
      return pages;
    }
  }
  return 0;
}

// Follows a book from archive to archive: the messages of the run, the way the entries are stored,
// the size and layout of each page, and finally whether a second run gives the same bytes.
TEST_F(ConvertTest, CbzBookBecomesAStoredCbzOfScreenSizedPages) {
  const fs::path cbz = make_cbz(3);
  const fs::path out = root() / "out.cbz";
  Outcome run = quillcut({cbz.string(), "--device", "kobo-clara", "--format", "cbz", "-o",
                          out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Target: Kobo Clara"));
  EXPECT_THAT(run.out, HasSubstr("Loaded 3 source page(s)\n"));
  EXPECT_THAT(run.out, ::testing::ContainsRegex(R"(Detected [0-9]+ panel\(s\) \([0-9]+ doubtful\))"));
  const size_t pages = wrote_pages(run.out);
  // Three source pages must give at least one output page each. The exact number depends on the
  // panels found, so later checks use the count the program reported.
  ASSERT_GE(pages, 3u) << run.out;
  EXPECT_TRUE(temp_folder_is_empty());

  // Stored entries 00001.jpg onward, dated 1980-01-01, with the archive comment.
  Outcome listing = tool("unzip", {"-v", out.string()});
  ASSERT_EQ(listing.status, 0);
  EXPECT_THAT(listing.out, HasSubstr("Stored"));
  // Not has no using-declaration here; it is found through the namespace of the matcher passed to
  // it, so it only works unqualified around a gtest matcher.
  EXPECT_THAT(listing.out, Not(HasSubstr("Defl")));
  EXPECT_THAT(listing.out, HasSubstr("1980-01-01"));
  // Names are padded to five digits, so with 7 pages the listing must contain 00007.jpg.
  EXPECT_THAT(listing.out, HasSubstr(fmt::format("{:05}.jpg", pages)));
  EXPECT_THAT(tool("unzip", {"-z", out.string()}).out, HasSubstr("quillcut"));

  // Every page is a JPEG of the screen's size, grey on a grey screen.
  const fs::path unpacked = root() / "unpacked";
  fs::create_directories(unpacked);
  ASSERT_EQ(tool("bsdtar", {"-xf", out.string(), "-C", unpacked.string()}).status, 0);
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(unpacked)) {
    auto image = load_page_image(entry.path());
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->width, 1072u);
    EXPECT_EQ(image->height, 1448u);
    EXPECT_EQ(image->layout, PixelLayout::Grey);
    ++count;
  }
  // Equal to the reported count, so the archive holds neither missing nor extra files.
  EXPECT_EQ(count, pages);

  // The same input gives the same bytes again.
  const fs::path again = root() / "again.cbz";
  ASSERT_EQ(quillcut({cbz.string(), "--device", "kobo-clara", "--format", "cbz", "-o",
                      again.string()})
                .status,
            0);
  // The second archive has another name and is written later, so equality shows that neither its
  // name nor the time gets into the file. The fixed 1980 entry date is part of what makes this
  // possible.
  EXPECT_EQ(test::read_bytes(out), test::read_bytes(again));
}

// Without -o the output goes beside the input, under the input's name plus "_quillcut": here
// "pages" gives "pages_quillcut".
TEST_F(ConvertTest, FolderBecomesAnImageFolderNextToTheInput) {
  const fs::path folder = make_page_folder(2);
  Outcome run = quillcut({folder.string(), "--device", "paperwhite-5", "--format", "images",
                          "--rtl", "--no-refine"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path out = root() / "pages_quillcut";
  ASSERT_TRUE(fs::is_directory(out)) << run.out;
  const size_t pages = wrote_pages(run.out);
  ASSERT_GE(pages, 2u);
  for (size_t i = 1; i <= pages; ++i)
    EXPECT_TRUE(fs::exists(out / fmt::format("{:05}.jpg", i))) << i;
  // The number after the last must not exist, so the folder agrees with the reported count in both
  // directions.
  EXPECT_FALSE(fs::exists(out / fmt::format("{:05}.jpg", pages + 1)));
}

TEST_F(ConvertTest, PdfWithoutTextLayerPassesTheCheckers) {
  const fs::path folder = make_page_folder(2);
  const fs::path out = root() / "book.pdf";
  const fs::path debug = root() / "debug";
  Outcome run = quillcut({folder.string(), "--device", "kobo-clara", "--no-ocr", "-o", out.string(),
                          "--debug-dir", debug.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tool("qpdf", {"--check", out.string()}).status, 0);
  Outcome info = tool("pdfinfo", {out.string()});
  // The title comes from the input folder "pages", not from the output file "book.pdf".
  EXPECT_THAT(info.out, ::testing::ContainsRegex("Title: +pages\n"));
  EXPECT_THAT(info.out, ::testing::ContainsRegex(fmt::format("Pages: +{}\n", wrote_pages(run.out))));
  // The screen's pixels at 300 ppi turned into points of 1/72 inch: 1072 * 72 / 300 = 257.28 and
  // 1448 * 72 / 300 = 347.52.
  EXPECT_THAT(info.out, ::testing::ContainsRegex("Page size: +257.28 x 347.52 pts"));
  EXPECT_TRUE(fs::exists(debug / "page0001.jpg"));
  EXPECT_TRUE(fs::exists(debug / "page0002.jpg"));
  // One debug picture belongs to each source page, however many output pages the panels fill.
  EXPECT_FALSE(fs::exists(debug / "page0003.jpg"));
  std::ifstream report(debug / "report.txt");
  std::string first;
  std::getline(report, first);
  EXPECT_THAT(first, ::testing::MatchesRegex(R"(page 1 \(page1\.jpg\): [0-9]+ panel\(s\))"));
}

// The panels listed under the report's page `number` (1-based), in report order.
std::vector<PixelRect> reported_panels(const fs::path& report, size_t number) {
  std::ifstream in(report);
  std::vector<PixelRect> panels;
  // The page whose header was read last; it starts at 0, which matches no page, since the report
  // counts from 1.
  size_t page = 0;
  for (std::string line; std::getline(in, line);) {
    // "page {n} ({name}): {count} panel(s)"
    uint32_t page_number = 0;
    uint32_t count = 0;
    LineScan page_line(line);
    page_line.literal("page ").number(page_number).literal(" (");
    // Looks for the last "): " so that brackets in the file's name do not end it early. A line
    // that fits the pattern to its end is a header and cannot be a panel as well.
    if (page_line.past_last("): ").number(count).literal(" panel(s)").at_end()) {
      page = page_number;
      continue;
    }
    // "  #{k} conf {c}  {w}x{h} at {x},{y}..."
    PixelRect rect;
    uint32_t index = 0;
    LineScan panel_line(line);
    // The index may be followed by one or more spaces, and the confidence is read past without
    // being kept.
    panel_line.literal("  #").number(index).some_of(" ").literal("conf ").some_of("0123456789.").literal("  ");
    panel_line.number(rect.w).literal("x").number(rect.h).literal(" at ").number(rect.x).literal(",").number(rect.y);
    // Uses ok() and not at_end() because a panel line may carry more text after its position.
    // Panels of other pages are read too, but not kept.
    if (page == number && panel_line.ok()) panels.push_back(rect);
  }
  return panels;
}

// Comparing centres allows for padding and small differences in the detected borders, while still
// telling neighbouring panels apart. The right and bottom sides are outside, and the sums use 64
// bits so that they cannot wrap. A panel at x = 100 with width 51 has its centre at 125.
bool centre_inside(const PixelRect& found, const PixelRect& drawn) {
  const uint64_t cx = uint64_t{found.x} + found.w / 2, cy = uint64_t{found.y} + found.h / 2;
  return cx >= drawn.x && cx < uint64_t{drawn.x} + drawn.w && cy >= drawn.y &&
         cy < uint64_t{drawn.y} + drawn.h;
}

// Reading order is checked on two layouts, with the tall panel left and right of the stack, in
// both reading directions. The generator supplies a separate expected order for each direction.
TEST_F(ConvertTest, TallPanelBesideAStackIsReadColumnByColumn) {
  const fs::path folder = root() / "pages";
  fs::create_directories(folder);
  std::vector<test::GeneratedPage> pages;
  for (bool tall_on_right : {false, true}) {
    test::PageStyle style;
    style.width = 600;
    style.height = 900;
    pages.push_back(test::make_tall_beside_stack_page(style, 3, tall_on_right));
    ASSERT_TRUE(write_jpeg_file(pages.back().image,
                                folder / fmt::format("page{}.jpg", pages.size()), 90));
  }
  for (bool rtl : {false, true}) {
    // Each direction writes to its own debug folder, so the report read afterwards belongs to the
    // run just made.
    const fs::path debug = root() / (rtl ? "debug-rtl" : "debug");
    std::vector<std::string> args = {folder.string(), "--device", "kobo-clara", "--format", "cbz",
                                     "-o", (root() / "out.cbz").string(), "--debug-dir",
                                     debug.string()};
    if (rtl) args.push_back("--rtl");
    Outcome run = quillcut(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t p = 0; p < pages.size(); ++p) {
      const auto& want = rtl ? pages[p].panels_rtl : pages[p].panels;
      const std::vector<PixelRect> found = reported_panels(debug / "report.txt", p + 1);
      // Has to stop the test on a mismatch, because the loop below uses the same index for both
      // lists.
      ASSERT_EQ(found.size(), want.size()) << "page " << p + 1 << " rtl " << rtl;
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(centre_inside(found[i], want[i]))
            << "page " << p + 1 << " rtl " << rtl << ": panel #" << i + 1 << " at " << found[i].x
            << "," << found[i].y;
    }
  }
}

// The strip is 820 by 88 pixels, more than nine times as long as tall, and starts 2 pixels from
// the top, so the second round drops it. With no panel left the source page must still produce
// output: one page showing all of it.
TEST_F(ConvertTest, APageWhoseOnlyPanelIsDroppedKeepsTheWholePage) {
  // One framed strip along the top edge: far longer than tall, and touching the edge.
  const fs::path folder = root() / "pages";
  fs::create_directories(folder);
  Image page = make_image(900, 1380, PixelLayout::Grey, 255);
  for (uint32_t y = 2; y < 90; ++y)
    for (uint32_t x = 40; x < 860; ++x) {
      // A dark frame 6 pixels thick around a light grey filling, so that detection sees a closed
      // panel.
      const bool frame = y < 8 || y >= 84 || x < 46 || x >= 854;
      page.row(y)[x] = frame ? 20 : 190;
    }
  ASSERT_TRUE(write_jpeg_file(page, folder / "strip.jpg", 90));
  const fs::path debug = root() / "debug";
  Outcome run = quillcut({folder.string(), "--device", "kobo-clara", "--format", "cbz", "-o",
                          (root() / "out.cbz").string(), "--debug-dir", debug.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("dropped 1 sliver(s)"));
  EXPECT_EQ(wrote_pages(run.out), 1u) << run.out;
  const std::vector<PixelRect> found = reported_panels(debug / "report.txt", 1);
  ASSERT_EQ(found.size(), 1u);
  // The report must show the replacement panel at the full size of the page, not the strip that
  // was dropped.
  EXPECT_EQ(found[0], (PixelRect{0, 0, 900, 1380}));
}

// Goes through text recognition for real, so it needs a working Tesseract with English. Its result
// is read back out of the finished PDF by another program.
TEST_F(ConvertTest, DefaultPdfCarriesTheLetteringAsText) {
  const fs::path sample = fs::path(QUILLCUT_SOURCE_DIR) / "examples" / "sample.cbz";
  const fs::path out = root() / "sample.pdf";
  Outcome run = quillcut({sample.string(), "--device", "kobo-clara", "-o", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Text layer: English (dictionary lookup enabled)\n"));
  // The word count has to begin with a digit from 1 to 9, so a run that recognised nothing fails.
  EXPECT_THAT(run.out, ::testing::ContainsRegex(
                           R"(Detected [0-9]+ panel\(s\) \([0-9]+ doubtful\), recognised [1-9][0-9]* word\(s\))"));
  EXPECT_EQ(tool("qpdf", {"--check", out.string()}).status, 0);
  // The "-" sends the extracted text to standard output instead of a file.
  Outcome text = tool("pdftotext", {out.string(), "-"});
  std::string lower = text.out;
  // Upper and lower case do not matter for the words looked up. The parameter is an unsigned char
  // because tolower is undefined for negative values, which bytes of non-ASCII text can be when
  // char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"once", "upon", "going", "hills"})
    EXPECT_THAT(lower, HasSubstr(word)) << text.out;
  EXPECT_THAT(tool("pdfinfo", {out.string()}).out, ::testing::ContainsRegex("Title: +sample\n"));
}

// The same lack of tools has two outcomes. By default the text layer is an extra, so the run warns
// and still succeeds. With --lang it was asked for by name, so the run fails with status 1 and
// leaves no b.pdf behind.
TEST_F(ConvertTest, WithoutTesseractTheTextLayerIsDroppedUnlessALanguageWasNamed) {
  const fs::path folder = make_page_folder(1);
  const fs::path empty_path = root() / "no-tools";
  fs::create_directories(empty_path);
  // A PATH with nothing but an empty folder hides the recogniser from quillcut, even on a machine
  // where it is installed.
  const std::vector<std::pair<std::string, std::string>> env = {{"PATH", empty_path.string()}};

  Outcome warned =
      quillcut({folder.string(), "--device", "kobo-clara", "-o", (root() / "a.pdf").string()}, env);
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_THAT(warned.err, ::testing::StartsWith("warning: "));
  EXPECT_THAT(warned.err, HasSubstr("; continuing without a text layer\n"));
  EXPECT_THAT(warned.out, Not(HasSubstr("Text layer:")));
  EXPECT_THAT(warned.out, Not(HasSubstr("recognised")));

  Outcome refused = quillcut({folder.string(), "--device", "kobo-clara", "--lang", "en", "-o",
                              (root() / "b.pdf").string()}, env);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, ::testing::StartsWith("error: "));
  EXPECT_THAT(refused.err,
              ::testing::EndsWith("\n(or pass --no-ocr to convert without the dictionary text layer)\n"));
  EXPECT_FALSE(fs::exists(root() / "b.pdf"));
  EXPECT_TRUE(temp_folder_is_empty());
}

// One bad page must not cost the reader the whole book: the run succeeds and the warning names the
// file.
TEST_F(ConvertTest, UnreadablePagesAreSkippedWithAWarning) {
  const fs::path folder = make_page_folder(1);
  test::write_text(folder / "page2.png", "not an image");
  Outcome run = quillcut({folder.string(), "--device", "kobo-clara", "--format", "cbz", "-o",
                          (root() / "out.cbz").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("warning: skipping unreadable page " + (folder / "page2.png").string() +
                                 ": decoding " + (folder / "page2.png").string()));
  // The count includes the page that could not be decoded.
  EXPECT_THAT(run.out, HasSubstr("Loaded 2 source page(s)"));
}

// Most cases name an input that does not exist, or none, and still expect the message about the
// options, so those checks come first. A custom screen with a ppi of 0 is a run error with status
// 1, although an incomplete set of sizes is a usage error with status 2.
TEST_F(ConvertTest, RunErrorsEndWithOneErrorLineAndStatusOne) {
  const fs::path folder = root() / "junk";
  fs::create_directories(folder);
  test::write_text(folder / "a.jpg", "junk");
  test::write_text(folder / "b.png", "junk");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--device", "kobo-clara"}, "error: missing INPUT (see --help)\n"},
      {{"x.cbz", "--device", "kobo-clara", "--readable-scale", "4.01"},
       "error: --readable-scale must be between 0.1 and 4.0\n"},
      {{"x.cbz", "--device", "Nope"}, "error: unknown device 'Nope' (see --list-devices)\n"},
      {{"x.cbz"}, "error: no --device given and stdin is not a terminal; pass --device (see "
                  "--list-devices)\n"},
      {{"x.cbz", "--width", "800", "--height", "600", "--ppi", "0"},
       "error: a custom screen needs --width, --height and --ppi above 0\n"},
      {{folder.string(), "--device", "kobo-clara", "--format", "cbz"}, "error: no readable pages\n"},
  };
  for (const auto& c : cases) {
    Outcome run = quillcut(c.args);
    EXPECT_EQ(run.status, 1) << c.error;
    // Compares only the end, since the folder of junk files may bring warnings about its pages
    // before the final error.
    EXPECT_THAT(run.err, ::testing::EndsWith(c.error));
    EXPECT_TRUE(temp_folder_is_empty()) << c.error;
  }
}

// The output's folder is not created for the user. The run has to fail with the full path and the
// system's own reason, and remove its temporary files.
TEST_F(ConvertTest, OutputInAMissingFolderFailsWithThePathAndTheSystemsMessage) {
  const fs::path folder = make_page_folder(1);
  const fs::path output = root() / "missing" / "out.pdf";
  Outcome run =
      quillcut({folder.string(), "--device", "kobo-clara", "--no-ocr", "-o", output.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err,
              ::testing::EndsWith(fmt::format("error: cannot write {}: No such file or directory\n",
                                              output.string())));
  EXPECT_TRUE(temp_folder_is_empty());
}

TEST_F(ConvertTest, MachineProgressLinesNameEveryStage) {
  const fs::path folder = make_page_folder(2);
  Outcome run = quillcut({folder.string(), "--device", "kobo-clara", "--format", "cbz",
                          "--progress-lines", "-o", (root() / "out.cbz").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Including the "@@progress" marker and the bar after the name keeps ordinary messages that
  // mention a stage from satisfying the check.
  for (const char* stage : {"Loading", "Detecting", "Rendering", "Writing"})
    EXPECT_THAT(run.out, HasSubstr(fmt::format("@@progress {}|", stage))) << stage;
  // Each stage starts with its own first line; no bar is drawn on standard error.
  EXPECT_THAT(run.out, HasSubstr("@@progress Detecting|0|2\n"));
  // A drawn bar would carry the stage's name, so its absence shows that the machine-readable lines
  // were not accompanied by one.
  EXPECT_THAT(run.err, Not(HasSubstr("Detecting")));
}

}  // namespace
}  // namespace qc
