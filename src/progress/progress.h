// Progress of the stages: counted bars and spinners.
//
// Human mode draws on standard error (nothing when it is not a terminal), redrawn at most 20 times a
// second. Machine mode (set_machine_progress, chosen once before any handle exists) prints
// "@@progress {prefix}|{pos}|{len}" lines on standard output through a LineTerm of each handle's own,
// redrawn 4 times a second. A Progress is a cheap shared handle: copies refer to the same
// bar, and every operation is safe from any thread. When the last copy goes away unfinished, the bar
// is left drawn as it stood and the cursor moves below it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "progress/term.h"

namespace qc {

// The process-wide machine-progress flag: false at start; set once, before any handle exists.
void set_machine_progress(bool on);
bool machine_progress();

namespace detail {
class ProgressCore;
}

class Progress {
 public:
  void inc(uint64_t delta = 1) const;
  void set_position(uint64_t position) const;
  void set_message(std::string message) const;
  uint64_t position() const;
  std::optional<uint64_t> length() const;

  // Removes the bar from the screen for good; later draws do nothing.
  void finish_and_clear() const;

  // Hides the bar, prints line and a line end on standard error through the line printer, and
  // draws the bar again, so the line never lands inside a bar line.
  void println(std::string_view line) const;

  // println of warning_line(message).
  void warn(std::string_view message) const;

  explicit Progress(std::shared_ptr<detail::ProgressCore> core) : core_(std::move(core)) {}

 private:
  friend void to_bar(const Progress& progress, uint64_t length);
  std::shared_ptr<detail::ProgressCore> core_;
};

// "warning: <message>": the one form of a warning, above a bar or on the console.
std::string warning_line(std::string_view message);

// A counted bar with a stage prefix such as "Detecting".
Progress new_bar(std::string prefix, uint64_t length, std::string message);

// A spinner for work of unknown length, ticking every 100 ms on a thread of its own.
Progress new_spinner(std::string prefix, std::string message);

// Turns the handle into a counted bar of the given length; position, prefix, message and ticking
// stay as they were.
void to_bar(const Progress& progress, uint64_t length);

// What the handles draw on, and how often: one redraw per interval in the long run, after a
// burst of up to 20 quick ones.
struct DrawTarget {
  std::unique_ptr<TermLike> term;  // null: hidden, nothing is drawn
  std::chrono::milliseconds min_interval{};  // zero: every change is drawn
};

// The target for one new handle in the current mode.
DrawTarget make_draw_target();

// The handle factory under new_bar and new_spinner, open to tests: any target, any clock, and the
// spinner's ticking thread optional (tick_interval zero: no thread).
enum class ProgressKind { Bar, Spinner };
using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;
struct ProgressSetup {
  ProgressKind kind = ProgressKind::Bar;
  bool machine = false;  // which templates
  std::string prefix;
  std::optional<uint64_t> length;
  std::string message;
  DrawTarget target;
  ProgressClock clock;  // null: the steady clock
  std::chrono::milliseconds tick_interval{};
};
Progress make_progress(ProgressSetup setup);

}  // namespace qc
