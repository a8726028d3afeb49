#include "input/outside_tools.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/cpu.h"
#include "base/process.h"
#include "base/text.h"
#include "base/unicode.h"
#include "input/folder_walk.h"

namespace fs = std::filesystem;

namespace qc {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(150);

Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec);
  return {};
}

std::vector<ProcessSpec> unpack_commands(const fs::path& archive, const fs::path& out,
                                         const ProcessSpec& tools) {
  const std::string input = tool_argument(archive);
  const std::string target = tool_argument(out);
  return {
      tool_command(tools, "bsdtar", {"-xf", input, "-C", target}),
      // -D: into `out` itself; unar would otherwise make a folder of its own there when the
      // archive holds more than one name at its top.
      tool_command(tools, "unar", {"-q", "-f", "-D", "-o", target, input}),
      // 7z reads "*" and "?" in an archive name as wildcards and would unpack every archive that
      // matches; -spd makes it take the name as it stands. -p gives it the empty password, so that
      // it reports a protected archive instead of asking for the password.
      tool_command(tools, "7z", {"x", "-y", "-spd", "-p", input, fmt::format("-o{}", target)}),
  };
}

// The decimal count in a tool's output, after white space is trimmed from both ends.
std::optional<uint64_t> parse_count(std::string_view text) {
  return parse_decimal(trim_white_space(text), /*allow_plus=*/true);
}

std::optional<uint64_t> pdfinfo_pages(std::string_view output) {
  constexpr std::string_view kPrefix = "Pages:";
  for (std::string_view line : split_lines(output)) {
    if (line.starts_with(kPrefix)) return parse_count(line.substr(kPrefix.size()));
  }
  return std::nullopt;
}

// Runs the tools together as run_tool runs one; the first that cannot be started fails the whole.
// The first tool to end with a code other than 0 gives the result, and the others are stopped (a
// ChildProcess that goes away kills its child); when every tool succeeds the result is exit code 0
// with the last one's standard error.
Result<ProcessOutput> run_tools(std::vector<ProcessSpec> tools, const fs::path& out_dir,
                                std::optional<uint64_t> total, const Progress& progress) {
  if (total) to_bar(progress, *total);
  std::vector<std::optional<ChildProcess>> children;
  for (ProcessSpec& tool : tools) {
    // The tools' questions (a password, say) could never be seen: they get no answers either.
    tool.input = StreamMode::Null;
    tool.output = StreamMode::Null;
    tool.error = StreamMode::Pipe;
    QC_ASSIGN_OR_RETURN(ChildProcess child, ChildProcess::start(std::move(tool)));
    children.emplace_back(std::move(child));
  }
  ProcessOutput result;
  for (size_t running = children.size();;) {
    for (auto& child : children) {
      if (!child) continue;
      QC_ASSIGN_OR_RETURN(std::optional<ExitCode> ended, child->poll());
      if (!ended) continue;
      std::string text = child->take_error_output();
      if (!is_valid_utf8(text)) text.clear();
      result = ProcessOutput{*ended, {}, std::move(text)};
      child.reset();
      --running;
      if (result.exit_code != 0 || running == 0) return result;
    }
    const uint64_t written = count_files_below(out_dir);
    progress.set_position(written);
    if (!total) progress.set_message(fmt::format("{} page(s)", written));
    std::this_thread::sleep_for(kPollInterval);
  }
}

struct PageRange {
  uint64_t first;
  uint64_t last;
};

// Pages 1 to `count` in at most `parts` runs of consecutive pages, as even as they come, in order.
std::vector<PageRange> split_pages(uint64_t count, uint64_t parts) {
  parts = std::min(parts, count);
  std::vector<PageRange> ranges;
  uint64_t first = 1;
  for (uint64_t i = 0; i < parts; ++i) {
    const uint64_t length = count / parts + (i < count % parts ? 1 : 0);
    ranges.push_back({first, first + length - 1});
    first += length;
  }
  return ranges;
}

// A rasteriser's command once for the whole PDF, or, when the page count is known and more than one
// CPU is free, once per run of pages so that the runs draw together. Both tools name a file by its
// page number (pdftoppm pads it to the digits of the document's page count), so the runs write
// the same files as the one command would.
template <class WithRange>
std::vector<ProcessSpec> rasterize_commands(const ProcessSpec& whole, std::optional<uint64_t> total,
                                            WithRange&& with_range) {
  if (!total || *total < 2) return {whole};
  const std::vector<PageRange> ranges = split_pages(*total, usable_cpu_count());
  if (ranges.size() < 2) return {whole};
  std::vector<ProcessSpec> commands;
  for (const PageRange& range : ranges) commands.push_back(with_range(whole, range));
  return commands;
}

// Removes everything a failed tool wrote, so that no page of it can slip into the next try.
Status empty_folder(const fs::path& out, const Progress& progress) {
  std::error_code ignored;
  fs::remove_all(out, ignored);
  QC_TRY(make_folder(out));
  progress.set_position(0);
  return {};
}

bool not_started(const Result<ProcessOutput>& run) {
  return !run && run.error().code() == ErrorCode::NotStarted;
}

// Whether the tools ran and ended with 0. Those that could not be started did not, and the next may
// be tried; any other failure is passed up.
Result<bool> succeeded(Result<ProcessOutput> run) {
  if (!run && !not_started(run)) return std::unexpected(std::move(run).error());
  return run && run->exit_code == 0;
}

// An unpacking tool that ran and did not succeed.
struct FailedTool {
  std::string program;
  ExitCode exit_code = 0;
  std::string error;  // its standard error
};

bool asks_for_password(std::string_view error) {
  const std::string text = to_lower_ascii(error);
  return text.find("password") != std::string::npos || text.find("passphrase") != std::string::npos;
}

// The first line of a tool's standard error that says something: blank lines are passed over, and
// so is one that only names the archive, as 7z's "ERROR: book.cb7" before its reason.
std::string_view first_error_line(std::string_view error, std::string_view archive) {
  for (std::string_view line : split_lines(error)) {
    line = trim_white_space(line);
    if (line.empty()) continue;
    if (line.ends_with(archive)) {
      const std::string_view head = trim_white_space(line.substr(0, line.size() - archive.size()));
      if (head.empty() || (head.ends_with(':') && head.find(' ') == std::string_view::npos))
        continue;
    }
    return line;
  }
  return {};
}

std::string failure_text(const FailedTool& tool, std::string_view archive) {
  const std::string_view line = first_error_line(tool.error, archive);
  if (line.empty()) return fmt::format("{} failed with exit code {}", tool.program, tool.exit_code);
  return fmt::format("{} failed: {}", tool.program, line);
}

// The page number that ends a rasterised page's file stem: p00012.png (mutool) and p-12.png or
// p-012.png (pdftoppm) are page 12; 0 for a name without one.
uint64_t page_number_of(const fs::path& page) {
  const std::string stem = page.stem().string();
  const size_t digits = stem.find_last_not_of("0123456789") + 1;
  return parse_decimal(std::string_view(stem).substr(digits)).value_or(0);
}

Result<PdfRaster> drawn(const fs::path& out, PdfRasteriser tool, std::optional<uint64_t> total) {
  QC_ASSIGN_OR_RETURN(PageList pages, collect_folder_images(out, FolderLinks::StayInside));
  std::vector<uint64_t> numbers;
  numbers.reserve(pages.size());
  for (const fs::path& page : pages) numbers.push_back(page_number_of(page));
  return PdfRaster{std::move(pages), std::move(numbers), tool, total};
}

}  // namespace

ProcessSpec tool_command(const ProcessSpec& tools, std::string program,
                         std::vector<std::string> args) {
  ProcessSpec command = tools;
  command.program = std::move(program);
  command.args = std::move(args);
  return command;
}

std::optional<ProcessOutput> tool_output(ProcessSpec tool) {
  tool.input = StreamMode::Null;
  tool.output = StreamMode::Pipe;
  tool.error = StreamMode::Pipe;
  auto result = run_process(std::move(tool));
  if (!result) return std::nullopt;
  result->output = to_valid_utf8(result->output);
  return std::move(*result);
}

Result<ProcessOutput> run_tool(ProcessSpec tool, const fs::path& out_dir,
                               std::optional<uint64_t> total, const Progress& progress) {
  std::vector<ProcessSpec> one;
  one.push_back(std::move(tool));
  return run_tools(std::move(one), out_dir, total, progress);
}

Result<PageList> unpack_archive(const fs::path& archive, const fs::path& temp_dir,
                                const Progress& progress, const ProcessSpec& tools) {
  const fs::path out = temp_dir / "archive";
  QC_TRY(make_folder(out));
  std::optional<FailedTool> last;  // the last tool that ran
  bool needs_password = false;     // as any of the tools that ran said
  bool first = true;
  for (ProcessSpec& tool : unpack_commands(archive, out, tools)) {
    // A tool that failed may have written part of the book; the pages are one tool's whole result.
    if (!std::exchange(first, false)) QC_TRY(empty_folder(out, progress));
    std::string program = tool.program;
    Result<ProcessOutput> run = run_tool(std::move(tool), out, std::nullopt, progress);
    if (not_started(run)) continue;
    if (!run) return std::unexpected(std::move(run).error());
    if (run->exit_code == 0) return collect_folder_images(out, FolderLinks::StayInside);
    needs_password = needs_password || asks_for_password(run->error);
    last = FailedTool{std::move(program), run->exit_code, std::move(run->error)};
  }
  if (!last)
    return fail("could not extract {} (install bsdtar, unar or 7z)", display_path(archive));
  if (needs_password)
    return fail("could not extract {}: the archive needs a password", display_path(archive));
  return fail("could not extract {}: {}", display_path(archive),
              failure_text(*last, tool_argument(archive)));
}

PdfInput::PdfInput(fs::path path, ProcessSpec tools)
    : path_(std::move(path)), tools_(std::move(tools)) {}

const std::optional<ProcessOutput>& PdfInput::pdfinfo_report() const {
  if (!pdfinfo_.asked) {
    // pdfinfo reports each page only when asked for a range; a last page past the end is clamped.
    pdfinfo_.output = tool_output(tool_command(
        tools_, "pdfinfo", {"-f", "1", "-l", std::to_string(INT32_MAX), tool_argument(path_)}));
    pdfinfo_.asked = true;
  }
  return pdfinfo_.output;
}

Result<PdfRaster> rasterize_pdf(const PdfInput& pdf, const fs::path& temp_dir, uint32_t pdf_dpi,
                                const Progress& progress) {
  const fs::path out = temp_dir / "pdf";
  QC_TRY(make_folder(out));
  const std::optional<uint64_t> total = pdf_page_count(pdf);
  const std::string dpi = std::to_string(pdf_dpi);
  const std::string input = tool_argument(pdf.path());
  const ProcessSpec mutool = tool_command(
      pdf.tools(), "mutool", {"draw", "-q", "-r", dpi, "-o", (out / "p%05d.png").string(), input});
  auto mutool_runs = rasterize_commands(mutool, total, [](ProcessSpec command, PageRange range) {
    command.args.push_back(fmt::format("{}-{}", range.first, range.last));
    return command;
  });
  QC_ASSIGN_OR_RETURN(const bool by_mutool,
                      succeeded(run_tools(std::move(mutool_runs), out, total, progress)));
  if (by_mutool) return drawn(out, PdfRasteriser::Mutool, total);

  QC_TRY(empty_folder(out, progress));
  const ProcessSpec pdftoppm =
      tool_command(pdf.tools(), "pdftoppm", {"-r", dpi, "-png", input, (out / "p").string()});
  auto pdftoppm_runs = rasterize_commands(pdftoppm, total, [](ProcessSpec command, PageRange range) {
    const auto at = command.args.begin() + 3;  // after "-png"
    command.args.insert(at, {"-f", std::to_string(range.first), "-l", std::to_string(range.last)});
    return command;
  });
  const bool in_runs = pdftoppm_runs.size() > 1;
  Result<ProcessOutput> fallback = run_tools(std::move(pdftoppm_runs), out, total, progress);
  if (fallback && fallback->exit_code != 0 && in_runs) {
    // A page count that does not match the document makes a run fail; the whole PDF in one
    // command has the last word.
    QC_TRY(empty_folder(out, progress));
    fallback = run_tool(pdftoppm, out, total, progress);
  }
  if (not_started(fallback))
    return fail("PDF input needs `mutool` (MuPDF) or `pdftoppm` (Poppler) on PATH");
  if (!fallback) return std::unexpected(std::move(fallback).error());
  if (fallback->exit_code != 0) return fail("pdftoppm failed: {}", fallback->error);
  return drawn(out, PdfRasteriser::Pdftoppm, total);
}

std::string tool_argument(const fs::path& path) {
  const std::string& text = path.native();
  return text.starts_with('-') ? "./" + text : text;
}

std::optional<uint64_t> pdf_page_count(const PdfInput& pdf) {
  const std::string input = tool_argument(pdf.path());
  // MuPDF's "show" takes no -q: with it the command fails whatever the PDF.
  if (auto mutool = tool_output(
          tool_command(pdf.tools(), "mutool", {"show", input, "trailer/Root/Pages/Count"}))) {
    if (auto count = parse_count(mutool->output)) return count;
  }
  // The per-page report that the page sizes are read from gives the count too. Should it lack the
  // count (its output lost to a crash on one of the pages, say), pdfinfo's summary alone has it.
  if (const auto& report = pdf.pdfinfo_report()) {
    if (auto count = pdfinfo_pages(report->output)) return count;
  }
  if (auto pdfinfo = tool_output(tool_command(pdf.tools(), "pdfinfo", {input}))) {
    return pdfinfo_pages(pdfinfo->output);
  }
  return std::nullopt;
}

}  // namespace qc
