/*
 * Passes a drawer's output either to the line printer's status line or into a buffer of finished
 * progress lines. LineTerm only collects text until flush, which write_line calls itself. Text
 * without the progress prefix is dropped there.
 */
#include "progress/term.h"

#include "base/line_printer.h"
#include "base/unicode.h"

namespace qc {
namespace {

constexpr std::string_view kMachinePrefix = "@@progress";

class StatusLineTerm final : public TermLike {
 public:
  size_t width() const override { return line_printer().status_width(); }
  Status write_line(std::string_view text) override {
    QC_TRY(line_printer().write_status(text));
    return line_printer().write_status("\n");
  }
  Status write_str(std::string_view text) override { return line_printer().write_status(text); }
  Status clear_line() override { return line_printer().clear_status(); }
  Status flush() override { return line_printer().flush_status(); }
};

}  // namespace

void write_to_stdout(std::string_view line) { (void)line_printer().print(line); }

Status LineTerm::write_str(std::string_view text) {
  std::lock_guard lock(buf_mutex_);
  buf_.append(text);
  return {};
}

Status LineTerm::write_line(std::string_view text) {
  {
    std::lock_guard lock(buf_mutex_);
    buf_.append(text);
  }
  return flush();
}

// Empties the buffer under its own lock, so writers need not wait while the sink prints.
// Comparing, remembering and printing share last_mutex_, which keeps concurrent flushes from
// printing one line twice in a row.
Status LineTerm::flush() {
  std::string taken;
  {
    std::lock_guard lock(buf_mutex_);
    taken.swap(buf_);
  }
  const std::string_view line = trim_white_space(taken);
  std::lock_guard lock(last_mutex_);
  if (line.starts_with(kMachinePrefix) && line != last_) {
    last_.assign(line);
    sink_(last_ + "\n");
  }
  return {};
}

std::unique_ptr<TermLike> make_status_line_term() { return std::make_unique<StatusLineTerm>(); }

}  // namespace qc
