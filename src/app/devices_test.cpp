/*
 * Checks the table, the lookup by id and the question, with expected texts and positions written
 * out, so that a change to the table has to be matched here. Most question tests go through ask,
 * which feeds typed text from memory and captures what is printed. The overload without arguments
 * uses the process's own standard input, so the last test runs it in a child process behind a
 * pseudo-terminal and talks to it step by step.
 */
#include "app/devices.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace qc {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Splits at each line end and leaves the line ends out: "a\nb\n" gives "a" and "b". Text after the
// last line end is not returned but reported as a failure.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // EXPECT, since gtest's ASSERT macros work only in functions that return void.
  EXPECT_EQ(start, text.size()) << "text must end with a line end";
  return lines;
}

TEST(DeviceTable, ThirtyOnePortraitModelsWithUniqueLowerCaseIds) {
  // ASSERT, because index 29 is read below and must exist.
  ASSERT_EQ(device_table().size(), 31u);
  std::set<std::string_view> ids;
  for (const DeviceRow& row : device_table()) {
    EXPECT_LT(row.width, row.height) << row.id;
    // insert reports false in second when the id is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    // An id with a capital could never be found, as find_device compares it with a lower-cased
    // name.
    EXPECT_EQ(row.id.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ \t"), std::string_view::npos);
  }
  const auto devices = device_list();
  ASSERT_EQ(devices.size(), device_table().size());
  // The last row but one has a ppi and a colour flag that differ from most rows, which shows that
  // these fields are copied along with the id.
  EXPECT_EQ(devices[29].id, "remarkable-pro");
  EXPECT_EQ(devices[29].ppi, 229u);
  EXPECT_TRUE(devices[29].colour);
}

TEST(DeviceList, BrandHeadersAndAlignedLines) {
  const auto lines = lines_of(device_list_text());
  // 31 models and 7 brand headers make 38 lines.
  ASSERT_EQ(lines.size(), 38u);
  std::vector<std::string> headers;
  for (const auto& line : lines) {
    if (!line.starts_with("  ")) headers.push_back(line);
  }
  EXPECT_THAT(headers, ::testing::ElementsAre("Kindle:", "Kobo:", "PocketBook:", "Boox:", "Tolino:",
                                              "reMarkable:", "Nook:"));
  EXPECT_EQ(lines[0], "Kindle:");
  EXPECT_EQ(lines[1],
            "  kindle-basic                600x800  167 ppi  Kindle basic 4/5/7/8/10th gen, Kindle "
            "Touch (6\", 167 ppi)");
  EXPECT_EQ(lines[3], "  paperwhite-1                758x1024 212 ppi  Paperwhite 1/2 (2012-2013, 212 ppi)");
  EXPECT_EQ(lines[4],
            "  paperwhite-3               1072x1448 300 ppi  Paperwhite 3/4 (2015-2018), Voyage, "
            "Oasis 1 (300 ppi)");
  EXPECT_EQ(lines[23],
            "  pocketbook-inkpad-color-3  1404x1872 300 ppi  PocketBook InkPad Color 3 (7.8\", color)");
  EXPECT_EQ(lines[37], "  nook-glowlight-4           1072x1448 300 ppi  Nook GlowLight 4 (6\", 300 ppi)");
}

TEST(FindDevice, IgnoresAsciiCaseOnly) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> id;
  };
  const Case cases[] = {
      {"kindle-basic", "kindle-basic"}, {"Kindle-Basic", "kindle-basic"},
      {"KINDLE-BASIC", "kindle-basic"}, {"PaperWhite-5", "paperwhite-5"},
      {" kindle-basic", std::nullopt},  {"kindle basic", std::nullopt},
      {"", std::nullopt},               {"kindle-basic ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto device = find_device(c.name);
    // Presence is compared first and stops the test on a mismatch, so that c.id is read below only
    // when it holds a value.
    ASSERT_EQ(device.has_value(), c.id.has_value()) << c.name;
    if (device) {
      EXPECT_EQ(device->id, *c.id);
    }
  }
}

TEST(CustomDevice, NamedAfterItsSize) {
  const Device device = custom_device(1000, 1500, 200, true);
  EXPECT_EQ(device.brand, "custom");
  EXPECT_EQ(device.id, "1000x1500");
  EXPECT_EQ(device.description, "custom");
  EXPECT_EQ(device.width, 1000u);
  EXPECT_EQ(device.height, 1500u);
  EXPECT_EQ(device.ppi, 200u);
  EXPECT_TRUE(device.colour);
}

// Runs the question on the given answers, as if typed at a terminal.
struct Asked {
  Result<Device> device;
  std::string printed;
};

Asked ask(const std::string& typed, bool terminal = true) {
  // A copy, as fmemopen takes a writable buffer, which must also outlive the stream.
  std::string input = typed;
  // An empty string still has its terminating zero, so a size of one stays within the buffer.
  std::FILE* in = fmemopen(input.data(), input.size() + (input.empty() ? 1 : 0), "r");
  char* out_buffer = nullptr;
  size_t out_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  if (input.empty()) std::fgetc(in);  // fmemopen needs a non-empty buffer: consume it to be at EOF
  LinePrinter printer(out, stderr);
  Asked asked{prompt_device(in, printer, terminal), ""};
  // The buffer and size of open_memstream are only up to date after a flush or close, so the
  // stream is closed before they are read.
  std::fclose(out);
  std::fclose(in);
  asked.printed.assign(out_buffer, out_size);
  // The memory belongs to the caller of open_memstream, and closing the stream does not free it.
  std::free(out_buffer);
  return asked;
}

TEST(PromptDevice, AcceptsNumbersAndIds) {
  struct Case {
    std::string typed;
    std::string_view id;
  };
  const Case cases[] = {
      {"7\n", "oasis"},
      {" 7 \n", "oasis"},
      {"oasis\n", "oasis"},
      {"OASIS\n", "oasis"},
      {"05\n", "paperwhite-5"},
      {"+5\n", "paperwhite-5"},
      {"PaperWhite-5\n", "paperwhite-5"},
      {std::to_string(device_table().size()), "nook-glowlight-4"},
      {"1\r\n", "kindle-basic"},
      {"\t3\u3000\n", "paperwhite-1"},
  };
  for (const auto& c : cases) {
    const Asked asked = ask(c.typed);
    ASSERT_TRUE(asked.device) << c.typed << ": " << asked.device.error().text();
    EXPECT_EQ(asked.device->id, c.id) << c.typed;
  }
}

TEST(PromptDevice, ListOnceThenRepeatsThePromptAfterInvalidChoices) {
  const size_t count = device_table().size();
  const std::string past_the_end = std::to_string(count + 1);
  // Six wrong answers and then a right one. 18446744073709551617 is 2 to the 64th plus 1: a parser
  // that wrapped around would read it as 1 and choose the first model.
  const Asked asked = ask("\n0\n" + past_the_end + "\n-1\n7.0\n18446744073709551617\n3\n");
  ASSERT_TRUE(asked.device);
  EXPECT_EQ(asked.device->id, "paperwhite-1");
  // The output ends with a prompt that has no line end, so it is cut after the last line end
  // before lines_of checks it.
  const auto lines = lines_of(asked.printed.substr(0, asked.printed.rfind('\n') + 1));
  // The question, a heading for each brand, a line for each model; then the six invalid choices.
  std::set<std::string_view> brands;
  for (const DeviceRow& row : device_table()) brands.insert(row.brand);
  const size_t listed = 1 + brands.size() + count;
  ASSERT_EQ(lines.size(), listed + 6u);
  EXPECT_EQ(lines[0], "Which e-reader will you read on? (other screens: --width, --height, --ppi)");
  EXPECT_EQ(lines[1], "Kindle:");
  EXPECT_EQ(lines[2], "   1) Kindle basic 4/5/7/8/10th gen, Kindle Touch (6\", 167 ppi)  [600x800]");
  EXPECT_EQ(lines[4], "   3) Paperwhite 1/2 (2012-2013, 212 ppi)  [758x1024]");
  EXPECT_EQ(lines[listed - 1],
            fmt::format("  {}) Nook GlowLight 4 (6\", 300 ppi)  [1072x1448]", count));
  // The search starts at the last model's number because earlier rows have the same size; 12 is
  // the length of "[1072x1448]\n".
  const std::string after_list = asked.printed.substr(
      asked.printed.find("[1072x1448]\n", asked.printed.find(fmt::format("{})", count))) + 12);
  const std::string prompt = fmt::format("Select 1-{}: ", count);
  EXPECT_EQ(after_list, prompt + "Invalid choice ''.\n" +                          //
                            prompt + "Invalid choice '0'.\n" +                     //
                            prompt + "Invalid choice '" + past_the_end + "'.\n" +  //
                            prompt + "Invalid choice '-1'.\n" +                    //
                            prompt + "Invalid choice '7.0'.\n" +                   //
                            prompt + "Invalid choice '18446744073709551617'.\n" + prompt);
}

TEST(PromptDevice, EndOfInputAndBadInput) {
  const Asked at_end = ask("");
  ASSERT_FALSE(at_end.device);
  EXPECT_EQ(at_end.device.error().text(), "no device selected");
  EXPECT_THAT(at_end.printed, StartsWith("Which e-reader"));
  EXPECT_THAT(at_end.printed, ::testing::EndsWith("Select 1-31: "));

  // The wrong answer leads to a second read, which meets the end of input and ends the question.
  const Asked after_invalid = ask("nope\n");
  ASSERT_FALSE(after_invalid.device);
  EXPECT_EQ(after_invalid.device.error().text(), "no device selected");

  // A line that is not UTF-8 is a read error and ends the question, unlike a wrong choice, which
  // is asked again.
  const Asked not_utf8 = ask("\xff\n");
  ASSERT_FALSE(not_utf8.device);
  EXPECT_EQ(not_utf8.device.error().text(), "reading selection: stream did not contain valid UTF-8");
}

TEST(PromptDevice, NotATerminalFailsAtOnceAndPrintsNothing) {
  // "3" would be a valid answer, so only the terminal flag can cause this failure.
  const Asked asked = ask("3\n", false);
  ASSERT_FALSE(asked.device);
  EXPECT_EQ(asked.device.error().text(),
            "no --device given and stdin is not a terminal; pass --device (see --list-devices)");
  EXPECT_EQ(asked.printed, "");
}

// Reads from the pseudo-terminal until `wanted` has arrived or the other side closed.
std::string read_until(int fd, std::string_view wanted, std::string so_far = {}) {
  char buffer[4096];
  // The whole text so far is searched, since the wanted words may arrive split over two reads.
  while (so_far.find(wanted) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // Gives up after ten seconds without data and returns what has arrived, so a silent child
    // fails the caller's check instead of hanging the test.
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    so_far.append(buffer, static_cast<size_t>(n));
  }
  return so_far;
}

TEST(PromptDevice, AsksThroughARealTerminal) {
  int master = -1;
  // The child gets the pseudo-terminal as its standard input, output and error; the parent holds
  // the other end.
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto device = prompt_device();
    std::printf("\nchose %s\n", device ? device->id.c_str() : device.error().text().c_str());
    // Flushed by hand because _exit does not flush stdio. _exit is used so that the child does not
    // go on into the parent's test run.
    std::fflush(stdout);
    _exit(0);
  }
  std::string seen = read_until(master, "Select 1-31: ");
  ASSERT_THAT(seen, HasSubstr("Which e-reader will you read on?"));
  ASSERT_EQ(write(master, "Nope\n", 5), 5);
  // The terminal echoes typed text, so waiting for "Nope" alone could be met by the echo before
  // the program answers.
  seen = read_until(master, "Invalid choice 'Nope'.", seen);
  ASSERT_EQ(write(master, "Kobo-Sage\n", 10), 10);
  seen = read_until(master, "chose kobo-sage", seen);
  // Closed before the wait: this hangs up the terminal, so a child that is still asking does not
  // block waitpid.
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_THAT(seen, HasSubstr("chose kobo-sage"));
}

}  // namespace
}  // namespace qc
