// Hostile and unusual situations through the built binary: inputs that try to make a run lose
// data, leave files behind, or run away with memory, disk or time.
//
// Each row of the table is one test. Its set-up builds the input in a fresh folder, the binary runs
// in that folder (so arguments may be relative) with TMPDIR pointed at its "tmp" sub-folder and
// the folder's "bin" first on PATH (for stand-in outside tools), and then the row's status, standard
// error and post-check are tested. Every row also checks that the temporary folder was removed and,
// for a run error, that it ends with one "error: " line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "e2e/program_run.h"
#include "image/encode.h"
#include "image/image.h"
#include "support/page_gen.h"

extern char** environ;

namespace qc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Outcome;
using test::read_text;
using test::run_program;
using test::run_quillcut;
using test::write_text;
using ::testing::HasSubstr;
using ::testing::Not;

// Apart from the shared runner's Outcome: a row that expects the program to exit with 128 plus a
// signal must not pass when the signal itself ended it.
struct CaseOutcome {
  int status = -1;  // the exit status, or minus the signal that ended the process
  std::string out;
  std::string err;
};

struct Case {
  std::string name = {};  // the test's name: letters, digits and "_"
  std::function<void(const fs::path& dir)> set_up = {};
  std::vector<std::string> args = {};
  int status = 0;
  std::string error = {};  // expected within standard error; empty: not checked
  std::function<void(const fs::path& dir, const CaseOutcome& run)> check = {};
  // The row's folder must be exactly as the set-up left it ("tmp" aside).
  bool untouched = false;
  rlim_t file_size_limit = 0;  // bytes a file of the run may grow to; 0: no limit
  rlim_t address_space_limit = 0;  // bytes of address space the run may use (ulimit -v); 0: no limit
  size_t stdout_lines = 0;     // > 0: standard output is closed after reading that many lines
  // Called while the run goes on (after stdout_lines were read), with its process id.
  std::function<void(pid_t pid, const fs::path& dir)> during = {};
};

// ---- Set-up helpers ----------------------------------------------------------------------------

// `count` small generated comic pages "p1.jpg" onward in `folder`.
void make_pages(const fs::path& folder, uint32_t count) {
  fs::create_directories(folder);
  for (uint32_t i = 0; i < count; ++i) {
    test::PageStyle style;
    style.width = 400;
    style.height = 600;
    style.seed = i + 1;
    const auto page = test::make_comic_page(style, 4 + i % 3);
    ASSERT_TRUE(write_jpeg_file(page.image, folder / fmt::format("p{}.jpg", i + 1), 85));
  }
}

int run_tool(const std::string& program, std::vector<std::string> args) {
  return run_program(program, std::move(args)).status;
}

// A CBZ of `count` generated pages.
void make_cbz(const fs::path& cbz, uint32_t count) {
  const fs::path folder = cbz.parent_path() / (cbz.filename().string() + ".pages");
  make_pages(folder, count);
  std::vector<std::string> args = {"-q", "-j", cbz.string()};
  for (const auto& entry : fs::directory_iterator(folder)) args.push_back(entry.path().string());
  ASSERT_EQ(run_tool("zip", args), 0);
  fs::remove_all(folder);
}

// A PDF of one generated page.
void make_pdf(const fs::path& pdf) {
  const fs::path folder = pdf.parent_path() / (pdf.filename().string() + ".pages");
  make_pages(folder, 1);
  ASSERT_EQ(run_tool("mutool", {"convert", "-o", pdf.string(), (folder / "p1.jpg").string()}), 0);
  fs::remove_all(folder);
}

// A "bsdtar" that unpacks generated pages into its output folder ("-xf ARCHIVE -C OUT"), writes
// the file "tool-started" into the row's folder, and then waits until the file "go" appears there.
// It notes any of the three stop signals it gets in "tool-stopped".
void write_waiting_unpacker(const fs::path& dir) {
  make_pages(dir / "tool-pages", 2);
  test::write_script(dir / "bin" / "bsdtar",
                     fmt::format("trap 'echo stopped > \"{0}/tool-stopped\"; exit 1' INT TERM HUP\n"
                                 "cp \"{0}/tool-pages/\"*.jpg \"$4/\"\n"
                                 "touch \"{0}/tool-started\"\n"
                                 "while [ ! -e \"{0}/go\" ]; do sleep 0.05; done",
                                 dir.string()));
  write_text(dir / "book.cbr", "stand-in archive");
}

// Waits for a file a run or a tool will make. Not a timed check: the limit only guards against a
// run that never gets there.
bool wait_for_file(const fs::path& path) {
  for (auto waited = 0ms; waited < 120s; waited += 10ms) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// ---- Checks ------------------------------------------------------------------------------------

// Every file and folder below `root` ("tmp" aside) with its size and hash, or its link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), root);
    if (relative == "tmp") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      files[relative.string()] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      files[relative.string()] = "folder";
    } else {
      const std::string bytes = read_text(it->path());
      files[relative.string()] = fmt::format("{} bytes, hash {:016x}", bytes.size(), std::hash<std::string>{}(bytes));
    }
  }
  return files;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Running -----------------------------------------------------------------------------------

std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Reads until `lines` line ends have arrived (or the stream ends), then closes the stream.
std::string read_lines_and_close(int fd, size_t lines) {
  std::string text;
  char c;
  while (lines > 0 && ::read(fd, &c, 1) == 1) {
    text += c;
    if (c == '\n') --lines;
  }
  ::close(fd);
  return text;
}

// A runner of its own rather than run_quillcut: the row's limits (file size, address space) must hold
// in the child alone, its standard output may be closed after a few lines while it runs, the row may
// act on the running process, and a run that never ends is killed.
CaseOutcome run_case(const Case& c, const fs::path& dir) {
  std::vector<std::string> words = {QUILLCUT_BINARY};
  words.insert(words.end(), c.args.begin(), c.args.end());
  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("TMPDIR=") && !text.starts_with("PATH=")) env_texts.emplace_back(text);
  }
  const char* path = std::getenv("PATH");
  env_texts.push_back("TMPDIR=" + (dir / "tmp").string());
  env_texts.push_back("PATH=" + (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = pointers(words);
  std::vector<char*> envp = pointers(env_texts);
  const std::string dir_text = dir.string();

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    const rlimit cap{c.file_size_limit, c.file_size_limit};
    const rlimit address_space{c.address_space_limit, c.address_space_limit};
    if (::chdir(dir_text.c_str()) != 0 || (c.file_size_limit > 0 && ::setrlimit(RLIMIT_FSIZE, &cap) != 0) ||
        (c.address_space_limit > 0 && ::setrlimit(RLIMIT_AS, &address_space) != 0))
      ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  CaseOutcome outcome;
  std::thread err_reader([&] { outcome.err = read_to_end(err[0]); });
  std::string early;
  if (c.stdout_lines > 0) early = read_lines_and_close(out[0], c.stdout_lines);
  std::thread out_reader([&] { outcome.out = c.stdout_lines > 0 ? early : read_to_end(out[0]); });
  if (c.during) c.during(pid, dir);

  int status = 0;
  bool ended = false;
  for (auto waited = 0ms; !ended && waited < 300s; waited += 10ms) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the run did not end";
  }
  err_reader.join();
  out_reader.join();
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return outcome;
}

// ---- Rows: lost data ---------------------------------------------------------------------------

// The output names the input itself, by another spelling, through a link, or names a page file
// the run would read: refused before anything is touched.
std::vector<Case> lost_data_cases() {
  auto cbz = [](const fs::path& dir) { make_cbz(dir / "same.cbz", 2); };
  auto pages = [](const fs::path& dir) { make_pages(dir / "pages", 2); };
  const std::vector<std::string> device = {"--device", "kobo-clara"};
  auto with_device = [&](std::vector<std::string> args) {
    args.insert(args.end(), device.begin(), device.end());
    return args;
  };
  return {
      {.name = "CbzOutputIsTheInput",
       .set_up = cbz,
       .args = with_device({"same.cbz", "-f", "cbz", "-o", "same.cbz"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "CbzOutputIsTheInputByAnotherSpelling",
       .set_up = cbz,
       .args = with_device({"same.cbz", "-f", "cbz", "-o", "./same.cbz"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "PdfOutputIsTheInput",
       .set_up = [](const fs::path& dir) { make_pdf(dir / "same.pdf"); },
       .args = with_device({"same.pdf", "--no-ocr", "-o", "same.pdf"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "OutputIsALinkToTheInput",
       .set_up =
           [&](const fs::path& dir) {
             cbz(dir);
             fs::create_symlink("same.cbz", dir / "link.cbz");
           },
       .args = with_device({"same.cbz", "-f", "cbz", "-o", "link.cbz"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "OutputIsAHardLinkOfTheInput",
       .set_up =
           [&](const fs::path& dir) {
             cbz(dir);
             fs::create_hard_link(dir / "same.cbz", dir / "hard.cbz");
           },
       .args = with_device({"same.cbz", "-f", "cbz", "-o", "hard.cbz"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "ImageFolderOutputIsTheInputFolder",
       .set_up = pages,
       .args = with_device({"pages", "-f", "images", "-o", "pages"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "ImageFolderOutputIsALinkToTheInputFolder",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             fs::create_directory_symlink("pages", dir / "link");
           },
       .args = with_device({"pages/", "-f", "images", "-o", "link"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "OutputIsAPageFileOfTheInputFolder",
       .set_up = pages,
       .args = with_device({"pages", "-f", "cbz", "-o", "pages/p2.jpg"}),
       .status = 1,
       .error = "is the input's page",
       .untouched = true},
      {.name = "OutputIsTheSingleImageInput",
       .set_up = pages,
       .args = with_device({"pages/p1.jpg", "-f", "cbz", "-o", "pages/p1.jpg"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      // An image folder gets files named 00001.jpg, 00002.jpg, ...: none of them may be a page the
      // run reads.
      {.name = "ImageFolderOutputWouldWriteOverTheSingleImageInput",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             fs::rename(dir / "pages" / "p1.jpg", dir / "pages" / "00001.jpg");
           },
       .args = with_device({"pages/00001.jpg", "-f", "images", "-o", "pages"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      {.name = "ImageFolderOutputWouldWriteOverAPageInASubfolderOfTheInput",
       .set_up =
           [&](const fs::path& dir) {
             make_pages(dir / "book" / "part", 2);
             fs::rename(dir / "book" / "part" / "p2.jpg", dir / "book" / "part" / "00001.jpg");
           },
       .args = with_device({"book", "-f", "images", "-o", "book/part"}),
       .status = 1,
       .error = "is the input's page",
       .untouched = true},
      // The debug folder's page0001.jpg, ... likewise; the renderer reads the pages again after it.
      {.name = "DebugFolderWouldWriteOverAPageOfTheInput",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             fs::rename(dir / "pages" / "p2.jpg", dir / "pages" / "page0001.jpg");
           },
       .args = with_device({"pages", "-f", "cbz", "-o", "out.cbz", "--debug-dir", "pages"}),
       .status = 1,
       .error = "is the input's page",
       .untouched = true},
      // A write that fails half way (here: past the file-size limit) keeps the old output whole and
      // leaves no temporary file.
      {.name = "FailedCbzWriteKeepsTheOldFile",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             write_text(dir / "out.cbz", "the previous book");
           },
       .args = with_device({"pages", "-f", "cbz", "-o", "out.cbz"}),
       .status = 1,
       .error = "File too large",
       .untouched = true,
       .file_size_limit = 20000},
      {.name = "FailedPdfWriteKeepsTheOldFile",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             write_text(dir / "out.pdf", "the previous book");
           },
       .args = with_device({"pages", "--no-ocr", "-o", "out.pdf"}),
       .status = 1,
       .error = "File too large",
       .untouched = true,
       .file_size_limit = 20000},
      {.name = "OutputNextToTheInputIsFine",
       .set_up = cbz,
       .args = with_device({"same.cbz", "-f", "cbz", "-o", "other.cbz"}),
       .status = 0,
       .check =
           [](const fs::path& dir, const CaseOutcome&) {
             EXPECT_EQ(run_tool("unzip", {"-tq", (dir / "other.cbz").string()}), 0);
           }},
  };
}

// ---- Rows: bounded resources -------------------------------------------------------------------

// Sets the uncompressed size that the local header and the central directory record of the
// entry `name` claim (at offsets 22 and 26 of the one, 24 of the other).
void claim_entry_size(const fs::path& zip, const std::string& name, uint32_t size) {
  std::string bytes = read_text(zip);
  for (const auto& [signature, offset, name_at] : {std::tuple{std::string("PK\3\4"), 22, 30},
                                                   std::tuple{std::string("PK\1\2"), 24, 46}}) {
    for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
      if (bytes.compare(at + name_at, name.size(), name) != 0) continue;
      for (int k = 0; k < 4; ++k) bytes[at + offset + k] = static_cast<char>(size >> (8 * k));
    }
  }
  write_text(zip, bytes);
}

// `count` copies of one 6000 x 9000 colour page of three framed panels, in "book".
void make_large_pages(const fs::path& dir, uint32_t count) {
  constexpr uint32_t kWidth = 6000, kHeight = 9000;
  Image page = make_image(kWidth, kHeight, PixelLayout::Rgb, 250);
  const auto frame = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) {
        const bool border = x < x0 + 30 || x >= x1 - 30 || y < y0 + 30 || y >= y1 - 30;
        uint8_t* pixel = &page.pixels[(size_t{y} * kWidth + x) * 3];
        pixel[0] = border ? 20 : 200, pixel[1] = border ? 20 : 180, pixel[2] = border ? 60 : 150;
      }
    }
  };
  frame(200, 200, 5800, 4300);
  frame(200, 4700, 2900, 8800);
  frame(3100, 4700, 5800, 8800);
  fs::create_directories(dir / "book");
  ASSERT_TRUE(write_jpeg_file(page, dir / "book" / "p1.jpg", 85));
  for (uint32_t i = 2; i <= count; ++i) fs::copy_file(dir / "book" / "p1.jpg", dir / "book" / fmt::format("p{}.jpg", i));
}

// The offsets of the width, height and rows-a-strip fields of a TIFF's first directory
// (little-endian, SHORT or LONG values), for decoder_bomb: one strip, whatever the height.
std::vector<std::pair<size_t, int>> tiff_size_fields(const std::string& fixture) {
  const std::string bytes = read_text(fs::path(QUILLCUT_SOURCE_DIR) / "tests/fixtures/image" / fixture);
  const auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(bytes[at + k]);
    return v;
  };
  std::vector<std::pair<size_t, int>> fields;
  const size_t ifd = le(4, 4);
  for (uint32_t i = 0; i < le(ifd, 2); ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (le(entry, 2) == 256 || le(entry, 2) == 257 || le(entry, 2) == 278) fields.emplace_back(entry + 8, le(entry + 2, 2) == 3 ? 2 : 4);
  }
  return fields;
}

// A decoder fixture whose header claims `side` x `side` pixels, far beyond what its few bytes hold:
// the width and height fields (little-endian, offset and size in bytes) are set to `side`.
std::string decoder_bomb(const std::string& fixture, const std::vector<std::pair<size_t, int>>& fields, uint32_t side) {
  std::string bytes = read_text(fs::path(QUILLCUT_SOURCE_DIR) / "tests/fixtures/image" / fixture);
  for (const auto& [at, size] : fields) {
    for (int k = 0; k < size; ++k) bytes[at + k] = static_cast<char>(side >> (8 * k));
  }
  return bytes;
}

std::vector<Case> resource_cases() {
  const std::vector<std::string> cbz_out = {"-f", "cbz", "-o", "out.cbz", "--device", "kobo-clara"};
  auto with_output = [&](std::vector<std::string> args) {
    args.insert(args.end(), cbz_out.begin(), cbz_out.end());
    return args;
  };
  return {
      // Six entries that claim a gigabyte each beside one real page: refused unwritten.
      {.name = "ZipEntriesLargerThanAnyPageAreSkipped",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "src", 1);
             std::vector<std::string> args = {"-q", "-j", (dir / "bomb.cbz").string(),
                                              (dir / "src" / "p1.jpg").string()};
             for (int k = 1; k <= 6; ++k) {
               write_text(dir / "src" / fmt::format("big{}.jpg", k), std::string(1000, 'x'));
               args.push_back((dir / "src" / fmt::format("big{}.jpg", k)).string());
             }
             ASSERT_EQ(run_tool("zip", args), 0);
             for (int k = 1; k <= 6; ++k) claim_entry_size(dir / "bomb.cbz", fmt::format("big{}.jpg", k), 1u << 30);
           },
       .args = with_output({"bomb.cbz", "--no-ocr"}),
       .status = 0,
       .error = "warning: skipping unreadable page big6.jpg: uncompressed size of 1073741824 bytes",
       .check =
           [](const fs::path&, const CaseOutcome& run) {
             EXPECT_THAT(run.out, HasSubstr("Loaded 1 source page(s)"));
           }},
      // Twelve pages of 6000 x 9000 under a 2.5 GB address-space limit: every page converted. With
      // a worker per CPU each decoding its page, a machine of many CPUs would run out.
      {.name = "LargePagesConvertWholeUnderAnAddressSpaceLimit",
       .set_up = [](const fs::path& dir) { make_large_pages(dir, 12); },
       .args = with_output({"book", "--no-ocr", "--no-refine"}),
       .status = 0,
       .check =
           [](const fs::path&, const CaseOutcome& run) {
             EXPECT_THAT(run.out, HasSubstr("Detected 36 panel(s)"));
             EXPECT_THAT(run.err, ::testing::Not(HasSubstr("skipping")));
           },
       .address_space_limit = rlim_t{2500000} * 1024},
      // Headers claiming 2^28 pixels for a few hundred bytes each (TIFF, lossless WebP, a GIF
      // screen, run-length BMP), beside one real page: each refused before its pixels are
      // allocated, with the unreadable-page warning.
      {.name = "DecompressionBombsAreUnreadablePages",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "src", 1);
             write_text(dir / "src" / "bomb.tif", decoder_bomb("pattern.tif", tiff_size_fields("pattern.tif"), 16384));
             write_text(dir / "src" / "bomb.webp", [] {
               std::string webp = read_text(fs::path(QUILLCUT_SOURCE_DIR) / "tests/fixtures/image/pattern.webp");
               const uint32_t bits = 16382u | 16382u << 14 | (static_cast<uint8_t>(webp[24]) & 0xF0u) << 24;
               for (int k = 0; k < 4; ++k) webp[21 + k] = static_cast<char>(bits >> (8 * k));
               return webp;
             }());
             write_text(dir / "src" / "bomb.gif", decoder_bomb("pattern.gif", {{6, 2}, {8, 2}}, 16384));
             write_text(dir / "src" / "bomb.bmp", decoder_bomb("rle8.bmp", {{18, 4}, {22, 4}}, 16384));
             std::vector<std::string> args = {"-q", "-j", (dir / "bombs.cbz").string()};
             for (const auto& entry : fs::directory_iterator(dir / "src")) args.push_back(entry.path().string());
             ASSERT_EQ(run_tool("zip", args), 0);
             fs::remove_all(dir / "src");
           },
       .args = with_output({"bombs.cbz", "--no-ocr"}),
       .status = 0,
       .error = "warning: skipping unreadable page ",
       .check =
           [](const fs::path&, const CaseOutcome& run) {
             size_t refused = 0;
             for (size_t at = run.err.find("too large for its"); at != std::string::npos;
                  at = run.err.find("too large for its", at + 1))
               ++refused;
             EXPECT_EQ(refused, 4u) << run.err;
             EXPECT_THAT(run.out, HasSubstr("Detected "));
           }},
  };
}

// ---- Rows: hostile and unusual files -----------------------------------------------------------

// A PDF of one page whose media box is 200000 points square: too large to rasterise.
void make_huge_page_pdf(const fs::path& pdf) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200000 200000] /Contents 4 0 R >>",
      "<< /Length 21 >>\nstream\n0 0 0 rg 0 0 9 9 re f\nendstream"};
  std::string text = "%PDF-1.4\n";
  std::string xref = fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t i = 0; i < objects.size(); ++i) {
    xref += fmt::format("{:010} 00000 n \n", text.size());
    text += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const size_t start = text.size();
  text += xref + fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, start);
  write_text(pdf, text);
}

// Runs ImageMagick's convert on the row's files: convert SOURCE OPTIONS... TARGET. Its status is
// not looked at (it complains of a tag it writes itself for floating-point TIFF); the file must be
// there.
void convert_page(const fs::path& source, const std::vector<std::string>& options, const std::string& target) {
  std::vector<std::string> args = {source.string()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(target);
  const Outcome made = run_program("convert", args);
  ASSERT_TRUE(fs::exists(target.substr(target.find(':') + 1))) << target << "\n" << made.err;
}

std::vector<Case> hostile_file_cases() {
  return {
      // A named pipe would block the open, /dev/zero never ends: both skipped, unopened or unread.
      {.name = "PipesAndDevicesAmongThePagesAreSkipped",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "pages", 1);
             ASSERT_EQ(::mkfifo((dir / "pages" / "b.jpg").c_str(), 0600), 0);
             fs::create_symlink("/dev/zero", dir / "pages" / "c.jpg");
           },
       .args = {"pages", "--no-ocr", "-f", "cbz", "-o", "out.cbz", "--device", "kobo-clara"},
       .status = 0,
       .error = "warning: skipping unreadable page pages/b.jpg: not a regular file",
       .check =
           [](const fs::path&, const CaseOutcome& run) {
             EXPECT_THAT(run.err, HasSubstr("warning: skipping unreadable page pages/c.jpg: not a regular file"));
             EXPECT_THAT(run.out, HasSubstr("Detected "));
           }},
      // The rasteriser gives up on the page and writes a 1 x 1 image: no page, not a blank one.
      {.name = "PdfPageTooLargeToRasteriseIsNoPage",
       .set_up = [](const fs::path& dir) { make_huge_page_pdf(dir / "huge.pdf"); },
       .args = {"huge.pdf", "--no-ocr", "-f", "cbz", "-o", "out.cbz", "--device", "kobo-clara"},
       .status = 1,
       .error = "error: no readable pages",
       .check =
           [](const fs::path& dir, const CaseOutcome& run) {
             EXPECT_THAT(run.err, HasSubstr("warning: skipping unreadable page huge.pdf page 1: rasterised to 1x1"));
             EXPECT_FALSE(fs::exists(dir / "out.cbz"));
           }},
      // Valid pages in forms the decoders once refused: run-length coded and top-down BMP, CMYK
      // TIFF of 16 bits, floating-point TIFF, and a JPEG chroma sampling TurboJPEG cannot name.
      {.name = "UnusualButValidPagesConvert",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "src", 5);
             const fs::path src = dir / "src", pages = dir / "pages";
             fs::create_directories(pages);
             convert_page(src / "p1.jpg", {"-colors", "200", "-compress", "RLE"}, "BMP3:" + (pages / "p1.bmp").string());
             // ImageMagick writes bottom-up rows only: flipped, with the height negated, it is top-down.
             convert_page(src / "p2.jpg", {"-flip"}, "BMP3:" + (pages / "p2.bmp").string());
             std::string bmp = read_text(pages / "p2.bmp");
             const uint32_t height = 0u - 600u;
             for (int k = 0; k < 4; ++k) bmp[22 + k] = static_cast<char>(height >> (8 * k));
             write_text(pages / "p2.bmp", bmp);
             convert_page(src / "p3.jpg", {"-colorspace", "CMYK", "-depth", "16"}, (pages / "p3.tif").string());
             convert_page(src / "p4.jpg", {"-define", "quantum:format=floating-point", "-depth", "32"},
                          (pages / "p4.tif").string());
             convert_page(src / "p5.jpg", {"-sampling-factor", "3x1"}, (pages / "p5.jpg").string());
             fs::remove_all(src);
           },
       .args = {"pages", "--no-ocr", "-f", "cbz", "-o", "out.cbz", "--device", "kobo-clara"},
       .status = 0,
       .check =
           [](const fs::path&, const CaseOutcome& run) {
             EXPECT_THAT(run.err, ::testing::Not(HasSubstr("skipping"))) << run.err;
             EXPECT_THAT(run.out, HasSubstr("Loaded 5 source page(s)"));
           }},
      // A JPEG of an odd sampling with a Huffman table after its scan whose counts overflow any
      // table: read by libjpeg, which refuses it, and skipped.
      {.name = "OddSamplingJpegWithABadTableIsSkipped",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "pages", 2);
             convert_page(dir / "pages" / "p2.jpg", {"-sampling-factor", "3x1"}, (dir / "pages" / "p2.jpg").string());
             std::string jpeg = read_text(dir / "pages" / "p2.jpg");
             jpeg.insert(jpeg.size() - 2, std::string("\xFF\xC4\x00\x13\x00") + std::string(16, '\x11'));
             write_text(dir / "pages" / "p2.jpg", jpeg);
           },
       .args = {"pages", "--no-ocr", "-f", "cbz", "-o", "out.cbz", "--device", "kobo-clara"},
       .status = 0,
       .error = "warning: skipping unreadable page pages/p2.jpg: decoding pages/p2.jpg: Bogus Huffman table definition"},
  };
}

// ---- Rows: stop signals and a closed standard output ---------------------------------------------

const std::vector<std::string> kWaitingUnpackerArgs = {"book.cbr", "-f",       "cbz",       "-o",
                                                       "out.cbz",  "--device", "kobo-clara"};

// The signal comes while an outside tool runs and the temporary folder holds the pages it wrote:
// the tool is stopped too, nothing is left, and the status is the signal's usual one.
Case stop_signal_case(const std::string& name, int signal) {
  return {.name = fmt::format("Sig{}RemovesTheTemporaryFolderAndStopsTheTool", name),
          .set_up = write_waiting_unpacker,
          .args = kWaitingUnpackerArgs,
          .status = 128 + signal,
          .check =
              [](const fs::path& dir, const CaseOutcome&) {
                EXPECT_TRUE(fs::exists(dir / "tool-stopped"));
                EXPECT_FALSE(fs::exists(dir / "out.cbz"));
              },
          .during =
              [signal](pid_t pid, const fs::path& dir) {
                ASSERT_TRUE(wait_for_file(dir / "tool-started"));
                EXPECT_FALSE(fs::is_empty(dir / "tmp"));
                ::kill(pid, signal);
              }};
}

std::vector<Case> signal_cases() {
  const std::vector<std::string>& args = kWaitingUnpackerArgs;
  std::vector<Case> cases;
  for (const auto& [name, signal] : {std::pair{"Int", SIGINT}, std::pair{"Term", SIGTERM}, std::pair{"Hup", SIGHUP}}) {
    cases.push_back(stop_signal_case(name, signal));
  }
  // As with "| head -1": the reader goes after the first line, while the run still loads.
  cases.push_back({.name = "ClosedStandardOutputIsAWriteError",
                   .set_up = write_waiting_unpacker,
                   .args = args,
                   .status = 1,
                   .error = "error: Broken pipe",
                   .check = [](const fs::path& dir, const CaseOutcome&) { EXPECT_FALSE(fs::exists(dir / "out.cbz")); },
                   .stdout_lines = 1,
                   .during =
                       [](pid_t, const fs::path& dir) {
                         ASSERT_TRUE(wait_for_file(dir / "tool-started"));
                         write_text(dir / "go", "");
                       }});
  return cases;
}

// ---- Rows: archives and special files as input ------------------------------------------------

std::vector<Case> input_cases() {
  const std::vector<std::string> cbz_out = {"--no-ocr", "-f",       "cbz",       "-o",
                                            "out.cbz",  "--device", "kobo-clara"};
  auto with_output = [&](std::string input) {
    std::vector<std::string> args = {std::move(input)};
    args.insert(args.end(), cbz_out.begin(), cbz_out.end());
    return args;
  };
  return {
      // bsdtar cannot read the Deflate64 entry and fails after writing the others; the next tool's
      // complete result is the book, each page once.
      {.name = "ArchiveThatOneToolHalfUnpacksHoldsEachPageOnce",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir, 3);
             test::run_ok("7z", {"a", "-m0=Copy", "mix.cb7", "p1.jpg", "p2.jpg"}, dir);
             test::run_ok("7z", {"a", "-m0=Deflate64", "mix.cb7", "p3.jpg"}, dir);
           },
       .args = with_output("mix.cb7"),
       .status = 0,
       .check =
           [](const fs::path&, const CaseOutcome& run) {
             EXPECT_THAT(run.out, HasSubstr("Loaded 3 source page(s)"));
           }},
      {.name = "ArchiveWithAPasswordSaysSo",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir, 2);
             test::run_ok("7z", {"a", "-psecret", "locked.cb7", "p1.jpg", "p2.jpg"}, dir);
           },
       .args = with_output("locked.cb7"),
       .status = 1,
       .error = "error: could not extract locked.cb7: the archive needs a password\n"},
      // A password or a compression method the ZIP reader lacks makes an entry unreadable, not absent.
      {.name = "CbzEntriesThatCannotBeReadAreUnreadablePages",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir, 3);
             test::run_ok("zip", {"-q", "book.cbz", "p1.jpg"}, dir);
             test::run_ok("zip", {"-q", "-P", "secret", "book.cbz", "p2.jpg"}, dir);
             test::run_ok("7z", {"a", "-tzip", "-mm=Deflate64", "book.cbz", "p3.jpg"}, dir);
           },
       .args = with_output("book.cbz"),
       .status = 0,
       .error = "warning: skipping unreadable page p2.jpg: the entry needs a password\n",
       .check =
           [](const fs::path&, const CaseOutcome& run) {
             EXPECT_THAT(run.err, HasSubstr("warning: skipping unreadable page p3.jpg: Compression "
                                            "method not supported\n"));
             EXPECT_THAT(run.out, HasSubstr("Loaded 1 source page(s)"));
           }},
      // A named pipe would block the tool's open, /dev/zero never ends: refused before any tool runs.
      {.name = "PdfInputThatIsANamedPipeIsRefused",
       .set_up = [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "x.pdf").c_str(), 0600), 0); },
       .args = with_output("x.pdf"),
       .status = 1,
       .error = "error: x.pdf is not a regular file\n"},
      {.name = "PdfInputThatLinksToADeviceIsRefused",
       .set_up = [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / "zero.pdf"); },
       .args = with_output("zero.pdf"),
       .status = 1,
       .error = "error: zero.pdf is not a regular file\n"},
      {.name = "ArchiveInputThatIsANamedPipeIsRefused",
       .set_up = [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "x.cb7").c_str(), 0600), 0); },
       .args = with_output("x.cb7"),
       .status = 1,
       .error = "error: x.cb7 is not a regular file\n"},
  };
}

// ---- Rows: the output and option values ---------------------------------------------------------

std::vector<Case> output_and_option_cases() {
  const std::vector<std::string> device = {"--device", "kobo-clara"};  // 1072 x 1448
  auto with_device = [&](std::vector<std::string> args) {
    args.insert(args.end(), device.begin(), device.end());
    return args;
  };
  auto pages = [](const fs::path& dir) { make_pages(dir / "pages", 2); };
  const std::string usage_tail =
      "\n\nUsage: quillcut [OPTIONS] [INPUT]\n\nFor more information, try '--help'.\n";
  return {
      // Margins that meet in the middle leave no room for a panel: blank pages.
      {.name = "MarginOfHalfTheScreenIsRefused",
       .set_up = pages,
       .args = with_device({"pages", "-f", "cbz", "-o", "out.cbz", "--margin", "536"}),
       .status = 2,
       .error = "error: invalid value '536' for '--margin <MARGIN>': "
                "536 is not in the range 0 to 535 for the 1072x1448 screen" +
                usage_tail,
       .check = [](const fs::path&, const CaseOutcome& run) { EXPECT_EQ(run.out, ""); },
       .untouched = true},
      {.name = "MarginOfACustomScreenIsRefused",
       .set_up = pages,
       .args = {"pages", "-f", "cbz", "-o", "out.cbz", "--width", "600", "--height", "90", "--ppi",
                "100", "--margin", "45"},
       .status = 2,
       .error = "45 is not in the range 0 to 44 for the 600x90 screen",
       .untouched = true},
      // JPEG holds at most 65500 pixels a side: a larger screen fails when its first page is written.
      {.name = "ScreenTooLargeForAJpegPageIsRefusedBeforeLoading",
       .set_up = pages,
       .args = {"pages", "-f", "cbz", "-o", "out.cbz", "--width", "65501", "--height", "100",
                "--ppi", "300"},
       .status = 1,
       .error = "error: a custom screen can be at most 65500 pixels wide and high\n",
       .check = [](const fs::path&, const CaseOutcome& run) { EXPECT_EQ(run.out, ""); },
       .untouched = true},
      {.name = "MarginJustBelowHalfTheScreenConverts",
       .set_up = pages,
       .args =
           with_device({"pages", "-f", "cbz", "-o", "out.cbz", "--margin", "535", "--no-refine"}),
       .status = 0,
       .check =
           [](const fs::path& dir, const CaseOutcome&) {
             EXPECT_EQ(run_tool("unzip", {"-tq", (dir / "out.cbz").string()}), 0);
           }},
      // The longest names a file system takes (255 bytes) hold no room for a temporary name's extra
      // bytes; the output is written all the same.
      {.name = "OutputOfTheLongestLegalNameIsWritten",
       .set_up = pages,
       .args = with_device({"pages", "--no-ocr", "-o", std::string(246, 'o') + ".pdf"}),
       .status = 0,
       .check =
           [](const fs::path& dir, const CaseOutcome&) {
             EXPECT_EQ(names_in(dir), (std::vector<std::string>{
                                          "bin", std::string(246, 'o') + ".pdf", "pages", "tmp"}));
           }},
      {.name = "DefaultOutputOfALongInputNameIsWritten",
       .set_up = [](const fs::path& dir) { make_pages(dir / std::string(228, 'b'), 1); },
       .args = with_device({std::string(228, 'b'), "-f", "cbz"}),
       .status = 0,
       .check =
           [](const fs::path& dir, const CaseOutcome&) {
             EXPECT_EQ(
                 run_tool("unzip",
                          {"-tq", (dir / (std::string(228, 'b') + "_quillcut.cbz")).string()}),
                 0);
           }},
      // What would only fail once every page was processed is found before the first is loaded.
      {.name = "OutputInAMissingFolderIsReportedBeforeLoading",
       .set_up = pages,
       .args = with_device({"pages", "-f", "cbz", "-o", "nowhere/out.cbz"}),
       .status = 1,
       .error = "error: cannot write nowhere/out.cbz: No such file or directory",
       .check = [](const fs::path&,
                   const CaseOutcome& run) { EXPECT_THAT(run.out, Not(HasSubstr("Loaded"))); },
       .untouched = true},
      {.name = "OutputThatIsAFolderIsReportedBeforeLoading",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             fs::create_directory(dir / "shelf");
           },
       .args = with_device({"pages", "--no-ocr", "-o", "shelf"}),
       .status = 1,
       .error = "error: cannot write shelf: Is a directory",
       .check = [](const fs::path&,
                   const CaseOutcome& run) { EXPECT_THAT(run.out, Not(HasSubstr("Loaded"))); },
       .untouched = true},
      // Root may write in any folder of ours; no one may create a file in /sys.
      {.name = "OutputInAFolderThatCannotBeWrittenIsReportedBeforeLoading",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             fs::create_directory(dir / "locked");
             fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
           },
       .args = with_device(
           {"pages", "-f", "cbz", "-o", ::geteuid() == 0 ? "/sys/out.cbz" : "locked/out.cbz"}),
       .status = 1,
       .error = fmt::format("error: cannot write {}: Permission denied",
                            ::geteuid() == 0 ? "/sys/out.cbz" : "locked/out.cbz"),
       .check =
           [](const fs::path& dir, const CaseOutcome& run) {
             EXPECT_THAT(run.out, Not(HasSubstr("Loaded")));
             fs::permissions(dir / "locked", fs::perms::owner_all);
           }},
      {.name = "ImageFolderOutputThatIsAFileIsReportedBeforeLoading",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             write_text(dir / "out", "a file");
           },
       .args = with_device({"pages", "-f", "images", "-o", "out"}),
       .status = 1,
       .error = "error: cannot write out: Not a directory",
       .untouched = true},
      {.name = "DebugFolderThatCannotBeMadeIsReportedBeforeLoading",
       .set_up =
           [&](const fs::path& dir) {
             pages(dir);
             write_text(dir / "notes", "a file");
           },
       .args = with_device({"pages", "-f", "cbz", "-o", "out.cbz", "--debug-dir", "notes/debug"}),
       .status = 1,
       .error = "error: cannot write the debug folder notes/debug: Not a directory",
       .check = [](const fs::path&,
                   const CaseOutcome& run) { EXPECT_THAT(run.out, Not(HasSubstr("Loaded"))); },
       .untouched = true},
      // A second run into the same image folder: the folder holds its pages alone, and the user's
      // own files.
      {.name = "ImageFolderOutputHoldsOnlyTheLastRunsPages",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "pages", 1);
             for (int k = 1; k <= 9; ++k)
               write_text(dir / "out" / fmt::format("{:05}.jpg", k), "earlier run");
             write_text(dir / "out" / "notes.txt", "mine");
           },
       .args = with_device({"pages", "-f", "images", "-o", "out", "--no-refine"}),
       .status = 0,
       .check =
           [](const fs::path& dir, const CaseOutcome& run) {
             std::vector<std::string> expected = {"notes.txt"};
             size_t written = 0;
             ASSERT_EQ(
                 std::sscanf(run.out.substr(run.out.find("Wrote ")).c_str(), "Wrote %zu", &written),
                 1);
             for (size_t k = 1; k <= written; ++k) expected.push_back(fmt::format("{:05}.jpg", k));
             std::sort(expected.begin(), expected.end());
             EXPECT_EQ(names_in(dir / "out"), expected);
             EXPECT_EQ(read_text(dir / "out" / "00001.jpg").substr(0, 2), "\xFF\xD8");
             EXPECT_EQ(names_in(dir), (std::vector<std::string>{"bin", "out", "pages", "tmp"}));
           }},
      // The earlier run's pages that go are no page this run reads either.
      {.name = "ImageFolderOutputWouldRemoveTheSingleImageInput",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "pages", 1);
             fs::rename(dir / "pages" / "p1.jpg", dir / "pages" / "00009.jpg");
           },
       .args = with_device({"pages/00009.jpg", "-f", "images", "-o", "pages"}),
       .status = 1,
       .error = "is the input",
       .untouched = true},
      // The disk fills (here: a file-size limit) half way: the earlier pages stay whole.
      {.name = "FailedImageFolderWriteKeepsTheEarlierPages",
       .set_up =
           [](const fs::path& dir) {
             make_pages(dir / "pages", 2);
             for (int k = 1; k <= 3; ++k)
               write_text(dir / "out" / fmt::format("{:05}.jpg", k), "earlier run");
           },
       .args = with_device({"pages", "-f", "images", "-o", "out"}),
       .status = 1,
       .error = "File too large",
       .untouched = true,
       .file_size_limit = 20000},
      {.name = "GammaZeroIsRefusedBeforeAnythingIsRead",
       .set_up = pages,
       .args = with_device({"pages", "-f", "cbz", "-o", "out.cbz", "--gamma", "0"}),
       .status = 2,
       .error = "error: invalid value '0' for '--gamma <GAMMA>': not a finite number above 0",
       .untouched = true},
  };
}

// Every other signal that ends a process unless it is handled (Ctrl-\, a CPU-time limit, a
// stray kill) is a stop like SIGTERM.
std::vector<Case> other_stop_signal_cases() {
  std::vector<Case> cases;
  for (const auto& [name, signal] :
       {std::pair{"Quit", SIGQUIT}, std::pair{"Usr1", SIGUSR1}, std::pair{"Usr2", SIGUSR2},
        std::pair{"Alrm", SIGALRM}, std::pair{"Xcpu", SIGXCPU}}) {
    cases.push_back(stop_signal_case(name, signal));
  }
  return cases;
}

// ---- The table ---------------------------------------------------------------------------------

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (auto part : {lost_data_cases, resource_cases, hostile_file_cases, signal_cases, input_cases,
                    output_and_option_cases, other_stop_signal_cases}) {
    for (auto& c : part()) cases.push_back(std::move(c));
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HostileTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostileTest, Run) {
  const Case& c = GetParam();
  // The binary is built as this test is: one built with a sanitizer cannot start under the limit.
  if (c.address_space_limit > 0 && !test::kCanCapAddressSpace)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
  const fs::path dir = fs::temp_directory_path() / fmt::format("quillcut-hostile-{}-{}", c.name, getpid());
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "bin");
  if (c.set_up) c.set_up(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const auto before = c.untouched ? snapshot(dir) : std::map<std::string, std::string>{};

  const CaseOutcome run = run_case(c, dir);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  if (!c.error.empty()) {
    EXPECT_THAT(run.err, HasSubstr(c.error));
  }
  if (c.status == 1) {
    // One "error: " line, the last one.
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("error: "); }), 1)
        << run.err;
    EXPECT_TRUE(!lines.empty() && lines.back().starts_with("error: ") && run.err.ends_with("\n")) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "left behind: " << ::testing::PrintToString(names_in(dir / "tmp"));
  if (c.untouched) {
    EXPECT_EQ(snapshot(dir), before);
  }
  if (c.check) c.check(dir, run);
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTest, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace qc
