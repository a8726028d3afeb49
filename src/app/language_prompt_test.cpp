/*
 * Runs the language question against in-memory streams, temporary files and a pseudo-terminal, and
 * compares both the answer and the exact text shown. Most tests go through ask_with_input, which
 * claims the input is a terminal so that the question is asked. The last two let is_terminal
 * decide, once for a plain file and once for a real terminal device.
 */
#include "app/language_prompt.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/question.h"

namespace qc {
namespace {

// Spelled out rather than built from the language table, so a changed row, order or line width
// makes the comparisons fail and has to be repeated here.
constexpr const char* kMenu =
    "Which language is the comic in? (used for the dictionary text layer)\n"
    "  en English, fr French, de German, es Spanish, it Italian, pt Portuguese\n"
    "  nl Dutch, sv Swedish, da Danish, no Norwegian, fi Finnish, pl Polish\n"
    "  cs Czech, hu Hungarian, ro Romanian, el Greek, tr Turkish, ru Russian\n"
    "  uk Ukrainian, fa Persian, ar Arabic, he Hebrew, hi Hindi, id Indonesian\n"
    "  vi Vietnamese, ja Japanese, zh Chinese (simplified), zh-tw Chinese (traditional), ko "
    "Korean\n";

struct Dialogue {
  Result<std::string> answer;
  std::string shown;
};

// Feeds `input` to the question and collects the prompt output. An empty input is read from
// /dev/null, which reports the end of input at the first read.
Dialogue ask_with_input(const std::string& input) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  if (input.empty()) in = std::fopen("/dev/null", "r");
  char* shown = nullptr;
  size_t shown_size = 0;
  std::FILE* out = open_memstream(&shown, &shown_size);
  LinePrinter printer(out, stderr);
  Dialogue dialogue{prompt_language(in, printer, true), {}};
  // The memory stream settles `shown` and `shown_size` when it is flushed or closed, so it is
  // closed before they are read. The buffer then belongs to this function and is freed after the
  // copy.
  std::fclose(out);
  std::fclose(in);
  dialogue.shown.assign(shown, shown_size);
  std::free(shown);
  return dialogue;
}

TEST(LanguageQuestion, EmptyAnswerOrEndOfInputChoosesEnglish) {
  for (const char* input : {"\n", "  \t\n", ""}) {
    const Dialogue d = ask_with_input(input);
    ASSERT_TRUE(d.answer.has_value());
    EXPECT_EQ(*d.answer, "en");
    EXPECT_EQ(d.shown, std::string(kMenu) + "Language [en]: ");
  }
}

// The answers pass by different routes: "ZH-TW" matches a row's code once lowered, "Chinese
// (Simplified)" a row's name, and "qqq" only because it consists of code characters. The blanks
// and the carriage return around each one must be gone, while its case must survive.
TEST(LanguageQuestion, AcceptedAnswersComeBackAsTyped) {
  for (const char* answer : {"Chinese (Simplified)", "ZH-TW", "eng+fra", "jpn_vert", "ENG",
                             "srp_latn", "qqq", "Japanese"}) {
    const Dialogue d = ask_with_input(std::string("  ") + answer + " \r\n");
    ASSERT_TRUE(d.answer.has_value()) << answer;
    EXPECT_EQ(*d.answer, answer);
  }
}

// "français" fails on the bytes of its "ç" and "pt-br" on its hyphen; neither is a row's code or
// name.
TEST(LanguageQuestion, UnknownAnswerRepeatsThePromptButNotTheList) {
  const Dialogue d = ask_with_input("français\npt-br\nfr\n");
  ASSERT_TRUE(d.answer.has_value());
  EXPECT_EQ(*d.answer, "fr");
  EXPECT_EQ(d.shown, std::string(kMenu) +
                         "Language [en]: Unknown language 'français'.\n"
                         "Language [en]: Unknown language 'pt-br'.\n"
                         "Language [en]: ");
}

// The byte 0xff never occurs in UTF-8. The read error ends the question instead of leading to
// another prompt.
TEST(LanguageQuestion, InvalidUtf8IsAReadError) {
  const Dialogue d = ask_with_input("fr\xff\n");
  ASSERT_FALSE(d.answer.has_value());
  EXPECT_EQ(d.answer.error().text(), "stream did not contain valid UTF-8");
}

// "de" is waiting in the file, so an answer of "en" shows that it was not used, and an output
// position of 0 that no prompt was written.
TEST(LanguageQuestion, WithoutATerminalNothingIsAsked) {
  std::FILE* in = std::tmpfile();
  std::fputs("de\n", in);
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  LinePrinter printer(out, stderr);
  const Result<std::string> answer = prompt_language(in, printer, is_terminal(in));
  EXPECT_EQ(answer.value_or("?"), "en");
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(in);
  std::fclose(out);
}

TEST(LanguageQuestion, AsksOnATerminal) {
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  // Both lines are queued before the question starts; the terminal hands them over one line per
  // read, the first to be refused and the second to be trimmed to "de".
  const std::string typed = "Dänisch\n de \n";
  ASSERT_EQ(write(controller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::FILE* in = fdopen(terminal, "r");
  // A duplicate descriptor lets each stream close its own.
  std::FILE* out = fdopen(dup(terminal), "w");
  LinePrinter printer(out, stderr);
  const Result<std::string> answer = prompt_language(in, printer, is_terminal(in));
  std::fclose(out);
  std::fclose(in);
  EXPECT_EQ(answer.value_or("?"), "de");

  // What the terminal showed: the echoed input, the list once and the prompt twice.
  fcntl(controller, F_SETFL, O_NONBLOCK);
  std::string shown;
  char buffer[4096];
  // The controller is non-blocking by now, so the loop ends when nothing is left to read instead
  // of waiting for more.
  for (ssize_t n; (n = read(controller, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(controller);
  EXPECT_THAT(shown, ::testing::HasSubstr("Which language is the comic in?"));
  EXPECT_THAT(shown, ::testing::HasSubstr("Unknown language 'Dänisch'."));
  size_t prompts = 0;
  for (size_t at = 0; (at = shown.find("Language [en]: ", at)) != std::string::npos; ++at)
    ++prompts;
  EXPECT_EQ(prompts, 2u);
}

}  // namespace
}  // namespace qc
