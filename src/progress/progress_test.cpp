/*
 * Checks the exact text that progress handles draw, using clocks moved by hand and terminals that
 * record instead of printing. Machine-mode handles draw on a LineTerm whose sink collects lines,
 * human-mode ones on a terminal that logs its calls as tags such as <CLEAR>. The recorders and the
 * clock keep their state behind shared pointers, because a handle owns its terminal and clock
 * function while the test goes on moving the time and reading the log. Tests of the ticking thread
 * use the steady clock and real sleeps instead.
 */
#include "progress/progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/line_printer.h"

namespace qc {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A clock the test moves by hand.
struct ManualClock {
  // Shared rather than held by value, so that the function stored in a handle sees later calls of
  // advance. It starts at the clock's epoch, and only differences between readings matter here.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  ProgressClock function() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::milliseconds d) const { *now += d; }
};

// Collects what a LineTerm prints, line by line.
struct Printed {
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  LineSink sink() const {
    // Copies the text, since LineTerm passes a view of a temporary string that ends with the call.
    return [lines = lines](std::string_view text) { lines->emplace_back(text); };
  }
};

// Builds a handle whose draws come only from the test's own calls: tick_interval stays zero, so
// even a spinner gets no thread. The 250 ms interval gives the four redraws a second of machine
// mode.
Progress machine_handle(ProgressKind kind, std::optional<uint64_t> length, const Printed& printed,
                        const ManualClock& clock, std::string prefix = "Loading") {
  ProgressSetup setup;
  setup.kind = kind;
  setup.machine = true;
  setup.prefix = std::move(prefix);
  setup.length = length;
  setup.target = {std::make_unique<LineTerm>(printed.sink()), 250ms};
  setup.clock = clock.function();
  return make_progress(std::move(setup));
}

TEST(LineTerm, PrintsTrimmedMachineLinesOnceEach) {
  Printed printed;
  LineTerm term(printed.sink());
  ASSERT_TRUE(term.write_str("@@progress A|1|2"));
  ASSERT_TRUE(term.write_str(std::string(150, ' ')));
  ASSERT_TRUE(term.flush());
  ASSERT_TRUE(term.flush());                               // nothing written since: nothing
  ASSERT_TRUE(term.write_line("  @@progress A|1|2   "));   // same line again
  ASSERT_TRUE(term.write_line("@@progress B|0|0"));
  ASSERT_TRUE(term.write_line("@@progress A|1|2"));        // A after B prints again
  ASSERT_TRUE(term.write_line("warning: not a progress line"));
  ASSERT_TRUE(term.write_line(""));
  // The two lines before this one were dropped without touching the remembered line, so this A
  // still counts as a repeat.
  ASSERT_TRUE(term.write_line("@@progress A|1|2"));        // last is still A
  EXPECT_THAT(*printed.lines,
              ElementsAre("@@progress A|1|2\n", "@@progress B|0|0\n", "@@progress A|1|2\n"));
}

TEST(LineTerm, AnswersTheTerminalInterface) {
  Printed printed;
  LineTerm term(printed.sink());
  EXPECT_EQ(term.width(), 200u);
  EXPECT_TRUE(term.clear_line());
  EXPECT_TRUE(printed.lines->empty());
}

TEST(MachineProgress, SpinnerBecomesABar) {
  Printed printed;
  ManualClock clock;
  Progress progress = machine_handle(ProgressKind::Spinner, std::nullopt, printed, clock);
  clock.advance(250ms);
  to_bar(progress, 12);
  for (int i = 0; i < 5; ++i) {
    clock.advance(250ms);
    progress.inc();
  }
  // Clearing adds no line to the list: LineTerm ignores clear_line, and blank text lacks the
  // progress prefix.
  progress.finish_and_clear();
  progress.inc();  // after clearing nothing is drawn
  EXPECT_THAT(*printed.lines,
              ElementsAre("@@progress Loading|0|0\n", "@@progress Loading|0|12\n",
                          "@@progress Loading|1|12\n", "@@progress Loading|2|12\n",
                          "@@progress Loading|3|12\n", "@@progress Loading|4|12\n",
                          "@@progress Loading|5|12\n"));
}

TEST(MachineProgress, RedrawsFourTimesASecondAfterABurst) {
  Printed printed;
  ManualClock clock;
  Progress progress = machine_handle(ProgressKind::Bar, 120, printed, clock, "Detecting");
  for (int i = 0; i < 25; ++i) progress.inc();  // the first draw and 19 more make the burst of 20
  clock.advance(249ms);
  progress.inc();  // 26, too soon
  clock.advance(1ms);
  progress.inc();  // 27
  // The last interval began at 250 ms, so this moves the time to 550 ms and the draw below uses up
  // the interval that began at 500 ms. The 50 ms left over are kept: at 750 ms a full interval has
  // passed since 500 ms, though only 200 ms since the draw itself.
  clock.advance(300ms);
  progress.set_message("pages");  // drawn, but the unchanged line prints nothing
  clock.advance(200ms);
  progress.inc();  // 28: 250 ms after the last draw's interval began
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(fmt::format("@@progress Detecting|{}|120\n", i));
  expected.push_back("@@progress Detecting|27|120\n");
  expected.push_back("@@progress Detecting|28|120\n");
  EXPECT_EQ(*printed.lines, expected);
}

TEST(MachineProgress, PrintlnKeepsTheLineAndWritesToStandardError) {
  Printed printed;
  ManualClock clock;
  Progress progress = machine_handle(ProgressKind::Bar, 4, printed, clock, "Detecting");
  ::testing::internal::CaptureStderr();
  progress.println("warning: skipping unreadable page a.png: broken");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: skipping unreadable page a.png: broken\n");
  // The bar is drawn again after the message, but its text is unchanged, so LineTerm prints it
  // just once.
  EXPECT_THAT(*printed.lines, ElementsAre("@@progress Detecting|0|4\n"));
}

TEST(MachineProgress, UnfinishedHandleDrawsItsLastState) {
  Printed printed;
  ManualClock clock;
  {
    Progress progress = machine_handle(ProgressKind::Bar, 40, printed, clock, "Rendering");
    for (int i = 0; i < 30; ++i) progress.inc();  // past the burst: 20 to 30 are not drawn
  }
  // The burst gives positions 0 to 19, which is 20 lines, and the end of the block above adds the
  // final one.
  ASSERT_EQ(printed.lines->size(), 21u);
  EXPECT_EQ(printed.lines->at(19), "@@progress Rendering|19|40\n");
  EXPECT_EQ(printed.lines->back(), "@@progress Rendering|30|40\n");  // drawn when left behind
}

TEST(MachineProgress, IncrementsFromManyThreadsAllCount) {
  Printed printed;
  ManualClock clock;
  Progress progress = machine_handle(ProgressKind::Bar, 8000, printed, clock, "Detecting");
  {
    // The jthreads join when this vector is destroyed at the end of the block, so the position is
    // read below only after all 8 * 1000 increments are done.
    std::vector<std::jthread> workers;
    for (int t = 0; t < 8; ++t) {
      workers.emplace_back([progress] {
        for (int i = 0; i < 1000; ++i) progress.inc();
      });
    }
  }
  EXPECT_EQ(progress.position(), 8000u);
  EXPECT_EQ(progress.length(), 8000u);
}

TEST(MachineProgress, SpinnerTicksOnItsOwnThread) {
  Printed printed;
  ProgressSetup setup;
  setup.kind = ProgressKind::Spinner;
  setup.machine = true;
  setup.prefix = "Writing";
  auto term = std::make_unique<LineTerm>(printed.sink());
  // A zero interval lifts the redraw limit, so neither a tick nor the change of position can be
  // skipped for coming too soon.
  setup.target = {std::move(term), 0ms};
  setup.tick_interval = 1ms;
  Progress progress = make_progress(std::move(setup));
  // Ticks redraw the same line, which LineTerm prints once; the handle stays usable meanwhile.
  std::this_thread::sleep_for(20ms);
  // A spinner has no length, and its machine line then repeats the position as the second number:
  // 0|0 becomes 3|3.
  progress.set_position(3);
  std::this_thread::sleep_for(20ms);
  progress.finish_and_clear();
  EXPECT_THAT(*printed.lines, ElementsAre("@@progress Writing|0|0\n", "@@progress Writing|3|3\n"));
}

// What a RecordingTerm saw; the spinner's thread writes it while the test reads it.
struct TermLog {
  std::mutex mutex;
  std::string text;
  std::string get() {
    // The copy is made under the lock, so the caller can search it while the ticking thread goes
    // on appending.
    std::lock_guard lock(mutex);
    return text;
  }
  void clear() {
    std::lock_guard lock(mutex);
    text.clear();
  }
};

// Records every call of the drawer on a terminal.
class RecordingTerm final : public TermLike {
 public:
  explicit RecordingTerm(std::shared_ptr<TermLog> log) : log_(std::move(log)) {}
  size_t width() const override { return 120; }
  Status write_line(std::string_view text) override { return append(std::string(text) + "<LF>"); }
  Status write_str(std::string_view text) override { return append(text); }
  Status clear_line() override { return append("<CLEAR>"); }
  Status flush() override { return append("<FLUSH>\n"); }

 private:
  Status append(std::string_view text) {
    std::lock_guard lock(log_->mutex);
    // Drops the blanks that pad a line to the width, which keeps the expected texts short. For
    // text of blanks alone find_last_not_of gives npos, npos + 1 wraps to 0, and nothing is
    // appended.
    log_->text += std::string(text.substr(0, text.find_last_not_of(' ') + 1));
    return {};
  }
  std::shared_ptr<TermLog> log_;
};

// Removes each colour sequence from its escape character through the next 'm', so "\x1b[1mA" loses
// four characters and leaves "A". It expects sequences that end in 'm'.
std::string strip_colours(std::string text) {
  for (size_t at; (at = text.find('\x1b')) != std::string::npos;) {
    text.erase(at, text.find('m', at) - at + 1);
  }
  return text;
}

// A human-mode handle drawing on a RecordingTerm.
Progress human_handle(ProgressKind kind, std::string prefix, std::optional<uint64_t> length,
                      std::string message, const std::shared_ptr<TermLog>& log,
                      const ManualClock& clock, std::chrono::milliseconds interval = 50ms) {
  ProgressSetup setup;
  setup.kind = kind;
  setup.prefix = std::move(prefix);
  setup.length = length;
  setup.message = std::move(message);
  // The default interval of 50 ms matches the 20 redraws a second of human mode.
  setup.target = {std::make_unique<RecordingTerm>(log), interval};
  setup.clock = clock.function();
  return make_progress(std::move(setup));
}

TEST(HumanProgress, BarAndSpinnerFollowTheirTemplates) {
  auto log = std::make_shared<TermLog>();
  ManualClock clock;
  Progress progress = human_handle(ProgressKind::Spinner, "Loading", std::nullopt, "", log, clock);
  clock.advance(3s);
  to_bar(progress, 10);
  clock.advance(1s);
  progress.set_position(4);
  progress.finish_and_clear();
  // Elapsed time counts from the creation of the spinner, so the new bar starts at 3s. At 4/10 the
  // bar fills 12 of its 30 cells, and 4 seconds for 4 steps leave 6 seconds for the other 6. The
  // first draw has no <CLEAR> because nothing was on the screen yet.
  EXPECT_EQ(strip_colours(log->get()),
            "   Loading \u2801  (0s)<FLUSH>\n"
            "<CLEAR>   Loading [>                             ] 0/10  (3s, eta 0s)<FLUSH>\n"
            "<CLEAR>   Loading [============>                 ] 4/10  (4s, eta 6s)<FLUSH>\n"
            "<CLEAR><FLUSH>\n");
}

TEST(HumanProgress, FullBarAndEmptyBar) {
  auto log = std::make_shared<TermLog>();
  ManualClock clock;
  // A length of zero counts as complete: the bar is full and the remaining time is 0s, with no
  // division by the length showing through.
  Progress progress = human_handle(ProgressKind::Bar, "Rendering", 0, "pages", log, clock, 0ms);
  EXPECT_THAT(strip_colours(log->get()),
              HasSubstr(" Rendering [==============================] 0/0 pages (0s, eta 0s)"));
}

TEST(HumanProgress, PrintlnHidesAndRedrawsTheBar) {
  auto log = std::make_shared<TermLog>();
  ManualClock clock;
  Progress progress = human_handle(ProgressKind::Bar, "Detecting", 2, "pages", log, clock);
  // Forgets the draw made at creation, so that the log holds only what println causes.
  log->clear();
  ::testing::internal::CaptureStderr();
  progress.println("warning: skipping unreadable page x.png: bad");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: skipping unreadable page x.png: bad\n");
  EXPECT_EQ(strip_colours(log->get()),
            "<CLEAR><FLUSH>\n Detecting [>                             ] 0/2 pages (0s, eta "
            "0s)<FLUSH>\n");
}

TEST(HumanProgress, LongLinesAreCutToTheTerminalWidth) {
  auto log = std::make_shared<TermLog>();
  ManualClock clock;
  Progress progress =
      human_handle(ProgressKind::Spinner, "Writing", std::nullopt, std::string(300, 'x'), log, clock);
  const std::string drawn = strip_colours(log->get());
  // The line is cut to 119 columns, one less than the width of 120. The prefix field takes 10 of
  // them, the spinner frame 1 and the blanks around it 2, which leaves 106 for the message. The
  // frame is three bytes in UTF-8 but counts as one column.
  EXPECT_EQ(drawn, "   Writing \u2801 " + std::string(119 - 13, 'x') + "<FLUSH>\n");
}

TEST(HumanProgress, NothingDrawnWithoutATerminal) {
  // The test's standard error is a pipe or a file, so the handles are hidden.
  if (line_printer().can_draw_status()) GTEST_SKIP() << "standard error is a terminal";
  set_machine_progress(false);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Progress bar = new_bar("Detecting", 3, "pages");
    bar.inc();
    // This handle is left unfinished on purpose, so the end of the block also checks that a hidden
    // spinner writes nothing when it goes away.
    Progress spinner = new_spinner("Loading", "");
    to_bar(spinner, 2);
    spinner.inc();
    bar.finish_and_clear();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(MachineProgress, ProcessFlagSendsLinesToStandardOutputOnly) {
  set_machine_progress(true);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Progress bar = new_bar("Detecting", 3, "pages");
    bar.finish_and_clear();
  }
  // Restored only after the block has destroyed the bar, since the flag must not change while a
  // handle exists, and later tests expect human mode.
  set_machine_progress(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "@@progress Detecting|0|3\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

TEST(HumanProgress, SpinnerFramesAdvanceOnTheTickingThread) {
  auto log = std::make_shared<TermLog>();
  ProgressSetup setup;
  setup.kind = ProgressKind::Spinner;
  setup.prefix = "Loading";
  setup.target = {std::make_unique<RecordingTerm>(log), 0ms};
  setup.tick_interval = 1ms;
  Progress progress = make_progress(std::move(setup));
  const std::string third_frame = "\u2809";
  // Polls for up to 5000 sleeps of 1 ms and stops as soon as the frame shows up, so a slow machine
  // gets time without delaying a fast one. Nothing but the ticks redraws this spinner, so finding
  // the third frame proves that they advance it.
  for (int i = 0; i < 5000 && log->get().find(third_frame) == std::string::npos; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  progress.finish_and_clear();
  EXPECT_THAT(log->get(), HasSubstr(third_frame));
}

}  // namespace
}  // namespace qc
