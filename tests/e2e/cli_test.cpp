// The command line of the built program: help, version, exit statuses, usage errors, the device
// list and the device question.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/temp_dir.h"
#include "e2e/program_run.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using qc::test::Outcome;
using qc::test::run_quillcut;

// Follows the message of a usage error. The two leading newlines end the message's last line and
// leave a blank one, so EndsWith also checks that spacing.
constexpr std::string_view kUsageTail =
    "\n\nUsage: quillcut [OPTIONS] [INPUT]\n\nFor more information, try '--help'.\n";

// The whole expected output, compared byte for byte, so column padding and the final newline
// count. It holds 31 devices, and their order is also the numbering of the device question: Oasis
// 2/3 is seventh here and is chosen with 7 there. Adding or moving a device therefore affects the
// terminal test as well.
constexpr std::string_view kDeviceList = R"LIST(Kindle:
  kindle-basic                600x800  167 ppi  Kindle basic 4/5/7/8/10th gen, Kindle Touch (6", 167 ppi)
  kindle-11                  1072x1448 300 ppi  Kindle 11th gen 2022 / Kindle 2024 (6", 300 ppi)
  paperwhite-1                758x1024 212 ppi  Paperwhite 1/2 (2012-2013, 212 ppi)
  paperwhite-3               1072x1448 300 ppi  Paperwhite 3/4 (2015-2018), Voyage, Oasis 1 (300 ppi)
  paperwhite-5               1236x1648 300 ppi  Paperwhite 5 / Signature Edition (2021, 6.8")
  paperwhite-6               1264x1680 300 ppi  Paperwhite 12th gen (2024, 7")
  oasis                      1264x1680 300 ppi  Oasis 2/3 (2017-2019, 7")
  colorsoft                  1264x1680 300 ppi  Kindle Colorsoft (2024, 7", color)
  scribe                     1860x2480 300 ppi  Kindle Scribe (10.2")
  dx                          824x1200 150 ppi  Kindle DX (9.7")
Kobo:
  kobo-nia                    758x1024 212 ppi  Kobo Nia (6", 212 ppi)
  kobo-clara                 1072x1448 300 ppi  Kobo Clara HD / 2E / BW (6", 300 ppi)
  kobo-clara-colour          1072x1448 300 ppi  Kobo Clara Colour (6", color)
  kobo-libra                 1264x1680 300 ppi  Kobo Libra H2O / Libra 2 (7", 300 ppi)
  kobo-libra-colour          1264x1680 300 ppi  Kobo Libra Colour (7", color)
  kobo-sage                  1440x1920 300 ppi  Kobo Forma / Sage (8", 300 ppi)
  kobo-elipsa                1404x1872 227 ppi  Kobo Elipsa / Elipsa 2E (10.3", 227 ppi)
PocketBook:
  pocketbook-verse-pro       1072x1448 300 ppi  PocketBook Verse Pro (6", 300 ppi)
  pocketbook-era             1264x1680 300 ppi  PocketBook Era (7", 300 ppi)
  pocketbook-inkpad-4        1404x1872 300 ppi  PocketBook InkPad 4 (7.8", 300 ppi)
  pocketbook-inkpad-color-3  1404x1872 300 ppi  PocketBook InkPad Color 3 (7.8", color)
Boox:
  boox-palma                  824x1648 300 ppi  Boox Palma (6.13", 300 ppi)
  boox-page                  1264x1680 300 ppi  Boox Page / Leaf 3 / Go 7 (7", 300 ppi)
  boox-note-air              1404x1872 227 ppi  Boox Note Air 2/3, Tab Ultra (10.3", 227 ppi)
  boox-go-10                 1860x2480 300 ppi  Boox Go 10.3 (10.3", 300 ppi)
Tolino:
  tolino-shine               1072x1448 300 ppi  Tolino Shine 4 (6", 300 ppi)
  tolino-vision              1264x1680 300 ppi  Tolino Vision 6 (7", 300 ppi)
  tolino-epos                1440x1920 300 ppi  Tolino Epos 3 (8", 300 ppi)
reMarkable:
  remarkable-2               1404x1872 226 ppi  reMarkable 2 (10.3", 226 ppi)
  remarkable-pro             1620x2160 229 ppi  reMarkable Paper Pro (11.8", color)
Nook:
  nook-glowlight-4           1072x1448 300 ppi  Nook GlowLight 4 (6", 300 ppi)
)LIST";

// Both spellings must print the same line on standard output and leave standard error empty.
TEST(Cli, Version) {
  for (const char* flag : {"--version", "-V"}) {
    const Outcome outcome = run_quillcut({flag});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "quillcut 0.1.0\n");
    EXPECT_EQ(outcome.err, "");
  }
}

// The short help lists the formats by name, and the long one also explains them, so the line about
// a folder of JPEG pages must be absent from one and present in the other.
TEST(Cli, ShortAndLongHelp) {
  const Outcome short_help = run_quillcut({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.err, "");
  EXPECT_THAT(short_help.out, StartsWith("Split comic pages into panels and repack them so they are "
                                         "readable on an e-reader without zooming\n\nUsage: quillcut [OPTIONS] [INPUT]\n"));
  EXPECT_THAT(short_help.out, HasSubstr("[possible values: pdf, cbz, images]"));
  EXPECT_THAT(short_help.out, Not(HasSubstr("A folder of JPEG pages")));

  const Outcome long_help = run_quillcut({"--help"});
  EXPECT_EQ(long_help.status, 0);
  EXPECT_EQ(long_help.err, "");
  for (const char* text : {"PDF sized to the e-reader screen (copy over USB; works on every e-reader)",
                           "Comic book zip of JPEG pages (for comic reader apps)",
                           "A folder of JPEG pages", "[default: 10.1875]", "[default: 0.01]"}) {
    EXPECT_THAT(long_help.out, HasSubstr(text));
  }
  for (const Outcome* help : {&short_help, &long_help}) {
    // The option works, as the progress test below shows, but it is kept out of both help texts.
    EXPECT_THAT(help->out, Not(HasSubstr("progress-lines")));
  }
}

// Status 2 is for a command line that cannot be accepted, status 1 for a run that fails later.
// in.cbz does not exist in the folder, and the usage error must still win, so arguments are judged
// before the input is opened. Among the cases are --width on its own, a quality above the range, a
// value given to a plain flag and a second input. Format names are case-sensitive, unlike device
// names.
TEST(Cli, UsageErrorsExitWithTwoAndTouchNothing) {
  auto dir = qc::TempDir::create();
  ASSERT_TRUE(dir);
  const std::vector<std::vector<std::string>> cases = {
      {"--gamma", "-1", "in.cbz"},
      {"--width", "600", "in.cbz"},
      {"--quality", "101", "in.cbz", "-o", "out.pdf"},
      {"--format", "PDF", "in.cbz", "-o", "out.pdf"},
      {"--no-ocr=1", "in.cbz"},
      {"in.cbz", "-o", "out.pdf", "second.cbz"},
      {"--output", "", "in.cbz"},
      {"--outptu", "out.pdf", "in.cbz"},
  };
  for (const auto& args : cases) {
    // Runs inside the empty temporary folder, so an output file created by mistake would show up
    // in the is_empty check at the end.
    const Outcome outcome = run_quillcut(args, dir->path());
    EXPECT_EQ(outcome.status, 2) << args[0];
    EXPECT_EQ(outcome.out, "") << args[0];
    EXPECT_THAT(outcome.err, StartsWith("error: ")) << args[0];
    EXPECT_THAT(outcome.err, EndsWith(kUsageTail)) << args[0];
  }
  // A near miss in an option's name must bring a suggestion with the real one.
  EXPECT_THAT(run_quillcut({"--outptu", "x"}).err, HasSubstr("tip: a similar argument exists: '--output'"));
  EXPECT_TRUE(std::filesystem::is_empty(dir->path()));
}

// Listing takes precedence over the rest of the command line: neither a scale outside its range
// nor an input that does not exist stops it or adds a message.
TEST(Cli, ListDevicesByteForByte) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--list-devices"}, {"--list-devices", "--readable-scale", "10"}, {"missing.cbz", "--list-devices"}}) {
    const Outcome outcome = run_quillcut(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kDeviceList);
    EXPECT_EQ(outcome.err, "");
  }
}

// The cases also fix the order of the checks. A missing INPUT is reported before a bad scale, a
// bad scale before a missing device, and these device errors before the absent file is noticed.
// The nan case matters because comparisons with NaN are false, so a test for "below 0.1 or above
// 4.0" alone would let it through.
TEST(Cli, RunErrorsExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "error: missing INPUT (see --help)\n"},
      {{"--readable-scale", "10"}, "error: missing INPUT (see --help)\n"},
      {{"missing.cbz", "--readable-scale", "4.01"}, "error: --readable-scale must be between 0.1 and 4.0\n"},
      {{"missing.cbz", "-s", "0.09"}, "error: --readable-scale must be between 0.1 and 4.0\n"},
      {{"missing.cbz", "-s", "nan"}, "error: --readable-scale must be between 0.1 and 4.0\n"},
      {{"missing.cbz", "--device", "Kindle-Nope"}, "error: unknown device 'Kindle-Nope' (see --list-devices)\n"},
      {{"missing.cbz", "--no-ocr"},
       "error: no --device given and stdin is not a terminal; pass --device (see --list-devices)\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run_quillcut(c.args);
    EXPECT_EQ(outcome.status, 1) << c.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "") << c.err;
  }
}

// The device name is matched without regard to case and wins over the custom sizes given beside
// it. The input does not exist, so both runs end with status 1, but the target line must already
// have been printed by then.
TEST(Cli, DeviceAndCustomScreenNamedOnTheCommandLine) {
  const Outcome named = run_quillcut({"missing.cbz", "--no-ocr", "-d", "OASIS", "--width", "1", "--height", "2", "--ppi", "3"});
  EXPECT_EQ(named.status, 1);
  EXPECT_THAT(named.out, StartsWith("Target: Oasis 2/3 (2017-2019, 7\") (1264x1680 @ 300 ppi)\n"));
  const Outcome custom = run_quillcut({"missing.cbz", "--no-ocr", "--width", "1000", "--height", "1500", "--ppi", "200"});
  EXPECT_EQ(custom.status, 1);
  EXPECT_THAT(custom.out, StartsWith("Target: custom (1000x1500 @ 200 ppi)\n"));
}

// Reads what the program writes to its terminal until `wanted` arrives or the terminal closes.
std::string read_terminal(int fd, std::string_view wanted, std::string seen = {}) {
  char buffer[4096];
  // The text is searched before anything is read, so passing in the earlier output continues from
  // it, and the call returns at once if the wanted text is already there.
  while (seen.find(wanted) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // Waits up to 20 seconds for each new piece of output, not for the whole exchange. On a
    // timeout the text so far is returned, and the caller's expectation then shows what was
    // missing.
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // Once the program has closed its side, reading the terminal on Linux fails with an error
    // instead of returning 0, so both results count as the end.
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen;
}

// Runs the program on a pseudo-terminal, since the question is asked only when standard input is a
// terminal. forkpty connects all three standard streams to it, so `seen` holds normal output and
// errors mixed together.
TEST(Cli, AsksForTheDeviceAtATerminal) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(QUILLCUT_BINARY, QUILLCUT_BINARY, "missing-input.cbz", "--no-ocr", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves without running the test program's own exit
    // handlers in the child, and 127 cannot be mistaken for the expected status 1.
    _exit(127);
  }
  std::string seen = read_terminal(terminal, "Select 1-31: ");
  EXPECT_THAT(seen, HasSubstr("Which e-reader will you read on? (other screens: --width, --height, --ppi)"));
  EXPECT_THAT(seen, HasSubstr("   7) Oasis 2/3 (2017-2019, 7\")  [1264x1680]"));
  // 42 is outside 1-31, so it must be refused and the question kept open. The text waited for next
  // includes the message around the number, so the terminal's echo of the typed 42 cannot satisfy
  // it.
  ASSERT_EQ(write(terminal, "42\n", 3), 3);
  seen = read_terminal(terminal, "Invalid choice '42'.", seen);
  // The spaces around the 7 check that the answer is trimmed before it is read as a number.
  ASSERT_EQ(write(terminal, " 7 \n", 4), 4);
  // The chosen device is followed by the failure to open the missing input, so waiting for the
  // error makes sure that the target line has been collected too.
  seen = read_terminal(terminal, "error:", seen);
  EXPECT_THAT(seen, HasSubstr("Target: Oasis 2/3 (2017-2019, 7\") (1264x1680 @ 300 ppi)"));
  int status = 0;
  waitpid(child, &status, 0);  // before closing the terminal, which would hang up on the program
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace

namespace {

// Shared by the two tests below, which run the program in a temporary folder and so cannot name
// the sample relative to it.
const std::string kSample = std::string(QUILLCUT_SOURCE_DIR) + "/examples/sample.cbz";

// Standard output has to work as a stream of lines for another program: progress lines mixed with
// the normal messages, each on a line of its own.
TEST(Cli, MachineProgressLinesGoToStandardOutputOnly) {
  auto dir = qc::TempDir::create();
  ASSERT_TRUE(dir);
  const Outcome outcome = run_quillcut(
      {kSample, "--no-ocr", "-d", "kobo-nia", "-f", "cbz", "-o", "out.cbz", "--progress-lines"}, dir->path());
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // The newline in front requires the marker to begin a line. The first Loading line has a total
  // of 0; the total of 2 appears in the later one.
  EXPECT_THAT(outcome.out, HasSubstr("\n@@progress Loading|0|0\n"));
  EXPECT_THAT(outcome.out, HasSubstr("\n@@progress Loading|2|2\nLoaded 2 source page(s)\n@@progress Detecting|0|2\n"));
  // Each line is printed once and whole.
  std::string previous;
  // Walks through the lines that end in a newline, so text after the last newline is not looked
  // at.
  for (size_t start = 0, end; (end = outcome.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = outcome.out.substr(start, end - start);
    EXPECT_NE(line, previous);
    if (line.starts_with("@@progress")) {
      // MatchesRegex must match the entire line, so a progress line with other output run into it
      // fails here.
      EXPECT_THAT(line, ::testing::MatchesRegex("@@progress [A-Za-z]+\\|[0-9]+\\|[0-9]+"));
    }
    previous = line;
  }
}

// Converts the same book twice, through pipes and on a pseudo-terminal. The drawn bar may appear
// only in the second run, and the machine-readable lines must be absent from the first because
// they were not asked for.
TEST(Cli, HumanProgressDrawsOnTheTerminalOnly) {
  auto dir = qc::TempDir::create();
  ASSERT_TRUE(dir);
  const Outcome piped = run_quillcut({kSample, "--no-ocr", "-d", "kobo-nia", "-f", "cbz", "-o", "out.cbz"}, dir->path());
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");  // standard error is not a terminal: nothing drawn
  EXPECT_THAT(piped.out, Not(HasSubstr("@@progress")));

  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Changes the folder in the child alone, so the test program's own working folder stays as it
    // was. The separate status 126 tells this failure from a failed execl.
    if (chdir(dir->path().c_str()) != 0) _exit(126);
    execl(QUILLCUT_BINARY, QUILLCUT_BINARY, kSample.c_str(), "--no-ocr", "-d", "kobo-nia", "-f", "cbz",
          "-o", "again.cbz", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string seen = read_terminal(terminal, "Wrote 5 page(s)");
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The stage name is followed by the escape sequence that resets the text style and then by the
  // opening bracket of the bar.
  EXPECT_THAT(seen, HasSubstr("Detecting\x1b[0m ["));
  // Carriage return plus "erase line": the bar is redrawn in place instead of filling the screen
  // with copies.
  EXPECT_THAT(seen, HasSubstr("\r\x1b[2K"));
}

}  // namespace
