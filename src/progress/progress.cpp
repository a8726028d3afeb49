/*
 * Shows progress as a bar or spinner redrawn on one line, or as `@@progress` records in machine
 * mode. Progress handles forward to a shared ProgressCore, which applies each change under its
 * mutex and then asks a RateLimiter whether to draw, so counts stay exact even when a draw is
 * skipped. A spinner also runs a ticker thread that draws under the same mutex. Finishing and
 * destruction must therefore join that thread before they take the lock.
 */
#include "progress/progress.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/line_printer.h"
#include "base/unicode.h"

namespace qc {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Read when a handle is made, so changing it later leaves existing handles in their old mode.
std::atomic<bool> machine_flag{false};

constexpr auto kHumanInterval = 50ms;     // 20 redraws a second
constexpr auto kMachineInterval = 250ms;  // 4 redraws a second
constexpr auto kSpinnerTick = 100ms;
constexpr size_t kBarColumns = 30;
constexpr size_t kPrefixColumns = 10;
constexpr char kDoneChar = '=';
constexpr char kHeadChar = '>';
constexpr char kRestChar = ' ';

// The default braille cycle; the last frame (a blank) is shown once finished.
constexpr std::u32string_view kSpinnerFrames =
    U"\u2801\u2801\u2809\u2819\u281A\u2812\u2802\u2802\u2812\u2832\u2834\u2824\u2804\u2804\u2824"
    U"\u2820\u2820\u2824\u2826\u2816\u2812\u2810\u2810\u2812\u2813\u280B\u2809\u2808\u2808 ";

constexpr std::string_view kCyanBold = "\x1b[36m\x1b[1m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

std::string styled(std::string_view style, std::string_view text) {
  return fmt::format("{}{}{}", style, text, kReset);
}

// The facility's short form: the largest whole unit.
std::string short_duration(Clock::duration d) {
  // Whole units are truncated, not rounded: 119 s shows as 1m. Negative durations show as 0s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (seconds < 60) return fmt::format("{}s", std::max<int64_t>(seconds, 0));
  if (seconds < 3600) return fmt::format("{}m", seconds / 60);
  if (seconds < 86400) return fmt::format("{}h", seconds / 3600);
  return fmt::format("{}d", seconds / 86400);
}

// Columns a drawn line takes: characters outside the colour escapes.
size_t visible_width(std::string_view line) {
  size_t columns = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // The inner loop stops on the closing 'm' and the outer increment steps past it.
    if (line[i] == '\x1b') {
      while (i < line.size() && line[i] != 'm') ++i;
      continue;
    }
    // UTF-8 continuation bytes have the form 10xxxxxx, so only the first byte of a character
    // counts; a three-byte braille frame is one column.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// The line cut after `columns` visible characters, so that it never wraps: a wrapped line could not
// be cleared again.
std::string fit_to_width(const std::string& line, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      while (i < line.size() && line[i] != 'm') ++i;
      continue;
    }
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    // The cut waits for one character too many, so a line that fits exactly comes back unchanged.
    // The reset is added because the cut may have dropped the line's own one, and the colour would
    // spill onto later output.
    if (seen == columns) return line.substr(0, i) + std::string(kReset);
    ++seen;
  }
  return line;
}

// Redraws at a steady rate of one per interval, with bursts of up to kMaxBurst draws allowed after
// quiet spells, so that short stages still show each step.
class RateLimiter {
 public:
  static constexpr Clock::rep kMaxBurst = 20;

  RateLimiter(Clock::duration interval, Clock::time_point start) : interval_(interval), prev_(start) {}

  // Spends one unit of capacity per draw and earns one per whole interval since prev_. With 50 ms,
  // full capacity and 120 ms elapsed, it computes min(20, 20 + 2 - 1) = 20 and moves prev_ to 100
  // ms, keeping the spare 20 ms. Twenty draws at one instant use everything up, and the next must
  // wait a full interval. The check for zero capacity keeps the count from going negative.
  bool allow(Clock::time_point now) {
    // An interval of zero means no limit, and must leave here before the divisions below.
    if (interval_ <= Clock::duration::zero()) return true;
    if (now < prev_) return false;
    const Clock::duration elapsed = now - prev_;
    if (capacity_ == 0 && elapsed < interval_) return false;
    capacity_ = std::min(kMaxBurst, capacity_ + elapsed / interval_ - 1);
    prev_ = now - elapsed % interval_;  // the part of an interval not yet turned into capacity
    return true;
  }

 private:
  Clock::duration interval_;
  Clock::time_point prev_;
  Clock::rep capacity_ = kMaxBurst;
};

}  // namespace

void set_machine_progress(bool on) { machine_flag.store(on); }
bool machine_progress() { return machine_flag.load(); }

namespace detail {

// The state shared by the handles and the ticker. mutex_ guards the changing fields and the
// drawing itself, so output from several threads does not interleave. It is not recursive: methods
// ending in _locked expect it held, and the public ones must not call each other while holding it.
class ProgressCore {
 public:
  explicit ProgressCore(ProgressSetup setup)
      : kind_(setup.kind),
        machine_(setup.machine),
        prefix_(std::move(setup.prefix)),
        message_(std::move(setup.message)),
        length_(setup.length),
        target_(std::move(setup.target)),
        clock_(setup.clock ? std::move(setup.clock) : ProgressClock(Clock::now)),
        start_(clock_()),
        limiter_(target_.min_interval, start_) {
    {
      std::lock_guard lock(mutex_);
      draw_locked(false);
    }
    if (setup.tick_interval > Clock::duration::zero()) {
      // Started last, when every member is built and the first draw has released the lock, because
      // the thread uses both at once.
      ticker_ = std::thread([this, interval = setup.tick_interval] { tick_loop(interval); });
    }
  }

  ~ProgressCore() {
    // Joined before any member goes away; destroying a std::thread that is still joinable would
    // end the program.
    stop_ticker();
    std::lock_guard lock(mutex_);
    if (finished_ || !target_.term) return;
    // Left unfinished (a failing stage): keep the bar as it stood and move below it.
    draw_locked(true);
    (void)target_.term->write_line("");
    (void)target_.term->flush();
  }

  void inc(uint64_t delta) { update([&] { position_ += delta; }); }
  void set_position(uint64_t position) { update([&] { position_ = position; }); }
  void set_message(std::string message) { update([&] { message_ = std::move(message); }); }
  // Turns a spinner into a bar. A ticker already running carries on, so elapsed time and eta still
  // refresh between updates.
  void set_length(uint64_t length) {
    update([&] {
      length_ = length;
      kind_ = ProgressKind::Bar;
    });
  }

  uint64_t position() {
    std::lock_guard lock(mutex_);
    return position_;
  }
  std::optional<uint64_t> length() {
    std::lock_guard lock(mutex_);
    return length_;
  }

  // A repeated call does nothing more. Later updates still change the counters, but finished_
  // stops them from drawing.
  void finish_and_clear() {
    stop_ticker();
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    clear_locked();
    if (target_.term) (void)target_.term->flush();
  }

  void println(std::string_view line) {
    std::lock_guard lock(mutex_);
    // drawn_ becomes true only after a draw found a terminal, so `shown` also guarantees that
    // target_.term is not null.
    const bool shown = drawn_ && !finished_;
    if (shown) {
      clear_locked();
      (void)target_.term->flush();
    }
    line_printer().print_error_anyway(std::string(line) + "\n");
    // Forced, since the limiter could refuse and leave the bar missing until some later update.
    if (shown) draw_locked(true);
  }

 private:
  template <class Change>
  void update(Change change) {
    std::lock_guard lock(mutex_);
    change();
    draw_locked(false);
  }

  void tick_loop(Clock::duration interval) {
    std::unique_lock lock(mutex_);
    while (!stop_ticking_) {
      // Waiting releases the mutex, so updates go on meanwhile. The predicate absorbs spurious
      // wakeups: the result is false after a full interval and true once a stop is asked for.
      if (ticker_wake_.wait_for(lock, interval, [this] { return stop_ticking_; })) break;
      ++tick_;
      draw_locked(false);
    }
  }

  void stop_ticker() {
    {
      // Set under the mutex so that the ticker cannot check the flag, miss the change and then
      // sleep through the notification. The lock must be released again before the join, because
      // the ticker needs it to leave its wait.
      std::lock_guard lock(mutex_);
      stop_ticking_ = true;
    }
    ticker_wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
  }

  // REQUIRES: mutex_ held.
  void draw_locked(bool force) {
    if (finished_ || !target_.term) return;
    const auto now = clock_();
    // The limiter is asked first even when forced, so a forced draw also uses up capacity where
    // there is some.
    if (!limiter_.allow(now) && !force) return;
    TermLike& term = *target_.term;
    if (drawn_) (void)term.clear_line();
    const size_t width = term.width();
    std::string line = render(now);
    // At width 80 the line is cut to 79 columns, and a 50-column line is later padded with 29
    // spaces. Machine records stay whole, since a cut could lose fields, and a width of 0 means
    // neither cut nor padding.
    if (!machine_ && width > 0) line = fit_to_width(line, width - 1);
    const size_t columns = visible_width(line);
    (void)term.write_str(line);
    // Padding to the width keeps a shorter line from leaving old characters behind; one column is
    // spared so that the cursor never waits at the terminal's wrapping edge.
    if (columns + 1 < width) (void)term.write_str(std::string(width - 1 - columns, ' '));
    (void)term.flush();
    drawn_ = true;
  }

  // REQUIRES: mutex_ held.
  void clear_locked() {
    if (drawn_ && target_.term) (void)target_.term->clear_line();
    // The next draw then starts without clearing, which matters after println has moved the cursor
    // to a fresh line.
    drawn_ = false;
  }

  std::string render(Clock::time_point now) const {
    // With no length known the position stands in for it, so a machine-mode spinner at 7 reports
    // 7|7.
    const uint64_t shown_length = length_.value_or(position_);
    if (machine_) return fmt::format("@@progress {}|{}|{}", prefix_, position_, shown_length);
    // Padded before styling, as the escape bytes would otherwise count towards the ten columns.
    const std::string prefix = styled(kCyanBold, fmt::format("{:>{}}", prefix_, kPrefixColumns));
    const auto elapsed = now - start_;
    if (kind_ == ProgressKind::Spinner) {
      // The modulus leaves out the final blank frame, so a running spinner never shows it.
      const char32_t frame = kSpinnerFrames[tick_ % (kSpinnerFrames.size() - 1)];
      return fmt::format("{} {} {} ({})", prefix, encode_utf8(std::u32string(1, frame)), message_,
                         short_duration(elapsed));
    }
    return fmt::format("{} [{}] {}/{} {} ({}, eta {})", prefix, render_bar(shown_length),
                       position_, shown_length, message_, short_duration(elapsed),
                       short_duration(eta(elapsed, shown_length)));
  }

  // The head takes one of the 30 columns: 10 of 40 gives 7.5, cut to 7 '=', then '>' and 22
  // blanks. A full bar has no head. Zero length counts as complete, which avoids dividing by zero,
  // and a position beyond the length is capped.
  std::string render_bar(uint64_t length) const {
    const double fraction =
        length == 0 ? 1.0 : std::min(1.0, static_cast<double>(position_) / static_cast<double>(length));
    const auto done = static_cast<size_t>(fraction * kBarColumns);
    std::string filled(done, kDoneChar);
    size_t rest = kBarColumns - done;
    if (rest > 0) {
      filled += kHeadChar;
      --rest;
    }
    return styled(kGreen, filled) + styled(kDim, std::string(rest, kRestChar));
  }

  // Projects the average time per item so far: 25 of 100 after 10 s is 0.4 s each, so 30 s remain.
  // The early return avoids dividing by zero and keeps the unsigned subtraction from wrapping once
  // the position passes the length.
  Clock::duration eta(Clock::duration elapsed, uint64_t length) const {
    if (position_ == 0 || position_ >= length) return Clock::duration::zero();
    const double per_item = static_cast<double>(elapsed.count()) / static_cast<double>(position_);
    return Clock::duration(static_cast<Clock::rep>(per_item * static_cast<double>(length - position_)));
  }

  std::mutex mutex_;
  ProgressKind kind_;
  const bool machine_;
  const std::string prefix_;
  std::string message_;
  uint64_t position_ = 0;
  std::optional<uint64_t> length_;
  DrawTarget target_;
  // Declaration order matters from target_ down to limiter_: start_ calls clock_, and limiter_
  // reads target_ and start_ while being built.
  const ProgressClock clock_;
  const Clock::time_point start_;
  RateLimiter limiter_;
  uint64_t tick_ = 0;
  bool drawn_ = false;
  bool finished_ = false;
  bool stop_ticking_ = false;
  std::condition_variable ticker_wake_;
  std::thread ticker_;
};

}  // namespace detail

void Progress::inc(uint64_t delta) const { core_->inc(delta); }
void Progress::set_position(uint64_t position) const { core_->set_position(position); }
void Progress::set_message(std::string message) const { core_->set_message(std::move(message)); }
uint64_t Progress::position() const { return core_->position(); }
std::optional<uint64_t> Progress::length() const { return core_->length(); }
void Progress::finish_and_clear() const { core_->finish_and_clear(); }
void Progress::println(std::string_view line) const { core_->println(line); }

void Progress::warn(std::string_view message) const { println(warning_line(message)); }

std::string warning_line(std::string_view message) {
  std::string line = "warning: ";
  line += message;
  return line;
}

// Machine mode is tested first, so its records do not depend on whether a status line can be
// drawn. With a null terminal every draw is skipped, while counting and println still work.
DrawTarget make_draw_target() {
  if (machine_progress()) return {std::make_unique<LineTerm>(), kMachineInterval};
  if (!line_printer().can_draw_status()) return {nullptr, kHumanInterval};
  return {make_status_line_term(), kHumanInterval};
}

Progress make_progress(ProgressSetup setup) {
  return Progress(std::make_shared<detail::ProgressCore>(std::move(setup)));
}

namespace {

Progress make_handle(ProgressKind kind, std::string prefix, std::optional<uint64_t> length,
                     std::string message) {
  ProgressSetup setup;
  setup.kind = kind;
  setup.machine = machine_progress();
  setup.prefix = std::move(prefix);
  setup.length = length;
  setup.message = std::move(message);
  setup.target = make_draw_target();
  // Only a spinner needs to move without updates; a bar is redrawn when something changes.
  if (kind == ProgressKind::Spinner) setup.tick_interval = kSpinnerTick;
  return make_progress(std::move(setup));
}

}  // namespace

Progress new_bar(std::string prefix, uint64_t length, std::string message) {
  return make_handle(ProgressKind::Bar, std::move(prefix), length, std::move(message));
}

Progress new_spinner(std::string prefix, std::string message) {
  return make_handle(ProgressKind::Spinner, std::move(prefix), std::nullopt, std::move(message));
}

// Position, message and start time carry over, so the eta's average includes the time spent as a
// spinner.
void to_bar(const Progress& progress, uint64_t length) { progress.core_->set_length(length); }

}  // namespace qc
