#include "input/outside_tools.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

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

std::vector<Command> unpack_commands(const fs::path& archive, const fs::path& out) {
  const std::string input = tool_argument(archive);
  const std::string target = tool_argument(out);
  return {
      {"bsdtar", {"-xf", input, "-C", target}},
      {"unar", {"-q", "-f", "-o", target, input}},
      // 7z reads "*" and "?" in an archive name as wildcards and would unpack every archive that
      // matches; -spd makes it take the name as it stands.
      {"7z", {"x", "-y", "-spd", input, fmt::format("-o{}", target)}},
  };
}

// The decimal count in a tool's output, after white space is trimmed from both ends.
std::optional<uint64_t> parse_count(std::string_view text) {
  return parse_decimal(trim_white_space(text), /*allow_plus=*/true);
}

// The standard output of a page-count command, when the command could be started.
std::optional<std::string> count_output(Command command, const ToolSearch& search) {
  ProcessSpec spec;
  spec.program = std::move(command.program);
  spec.args = std::move(command.args);
  spec.search_path = search;
  auto result = run_process(std::move(spec));
  if (!result) return std::nullopt;
  return to_valid_utf8(result->output);
}

std::optional<uint64_t> pdfinfo_pages(std::string_view output) {
  constexpr std::string_view kPrefix = "Pages:";
  for (std::string_view line : split_lines(output)) {
    if (line.starts_with(kPrefix)) return parse_count(line.substr(kPrefix.size()));
  }
  return std::nullopt;
}

// Runs the tools together as run_tool runs one, but tells a tool that could not be started
// (nothing, with the reason in start_error) apart from one whose state could not be read (an
// error). The first tool to end with a code other than 0 gives the result, and the others are
// stopped (a ChildProcess that goes away kills its child); when every tool succeeds the result is
// exit code 0 with the last one's standard error.
Result<std::optional<ProcessOutput>> try_tools(const std::vector<Command>& commands,
                                               const fs::path& out_dir,
                                               std::optional<uint64_t> total,
                                               const Progress& progress, const ToolSearch& search,
                                               std::optional<Error>* start_error = nullptr) {
  if (total) to_bar(progress, *total);
  std::vector<std::optional<ChildProcess>> children;
  for (const Command& command : commands) {
    ProcessSpec spec;
    spec.program = command.program;
    spec.args = command.args;
    spec.search_path = search;
    spec.input = StreamMode::Inherit;
    spec.output = StreamMode::Null;
    spec.error = StreamMode::Pipe;
    auto child = ChildProcess::start(std::move(spec));
    if (!child) {
      if (start_error != nullptr) *start_error = std::move(child.error());
      return std::nullopt;
    }
    children.emplace_back(std::move(*child));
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

Result<std::optional<ProcessOutput>> try_tool(const Command& command, const fs::path& out_dir,
                                              std::optional<uint64_t> total, const Progress& progress,
                                              const ToolSearch& search,
                                              std::optional<Error>* start_error = nullptr) {
  return try_tools({command}, out_dir, total, progress, search, start_error);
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
std::vector<Command> rasterize_commands(const Command& whole, std::optional<uint64_t> total,
                                        WithRange&& with_range) {
  if (!total || *total < 2) return {whole};
  const std::vector<PageRange> ranges = split_pages(*total, usable_cpu_count());
  if (ranges.size() < 2) return {whole};
  std::vector<Command> commands;
  for (const PageRange& range : ranges) commands.push_back(with_range(whole, range));
  return commands;
}

// Removes everything a failed rasteriser wrote, so that no page of it can slip into the next try.
Status empty_folder(const fs::path& out, const Progress& progress) {
  std::error_code ignored;
  fs::remove_all(out, ignored);
  QC_TRY(make_folder(out));
  progress.set_position(0);
  return {};
}

bool succeeded(const std::optional<ProcessOutput>& result) { return result && result->exit_code == 0; }

}  // namespace

Result<ProcessOutput> run_tool(const Command& command, const fs::path& out_dir,
                               std::optional<uint64_t> total, const Progress& progress,
                               const ToolSearch& search) {
  std::optional<Error> start_error;
  QC_ASSIGN_OR_RETURN(auto result, try_tool(command, out_dir, total, progress, search, &start_error));
  if (!result) return std::unexpected(std::move(*start_error));
  return std::move(*result);
}

Result<PageList> unpack_archive(const fs::path& archive, const fs::path& temp_dir,
                                const Progress& progress, const ToolSearch& search) {
  const fs::path out = temp_dir / "archive";
  QC_TRY(make_folder(out));
  for (const Command& command : unpack_commands(archive, out)) {
    QC_ASSIGN_OR_RETURN(auto result, try_tool(command, out, std::nullopt, progress, search));
    if (succeeded(result)) return collect_folder_images(out, FolderLinks::StayInside);
  }
  return fail("could not extract {} (install bsdtar, unar or 7z)", display_path(archive));
}

Result<PageList> rasterize_pdf(const fs::path& pdf, const fs::path& temp_dir, uint32_t pdf_dpi,
                               const Progress& progress, const ToolSearch& search) {
  const fs::path out = temp_dir / "pdf";
  QC_TRY(make_folder(out));
  const std::optional<uint64_t> total = pdf_page_count(pdf, search);
  const std::string dpi = std::to_string(pdf_dpi);
  const std::string input = tool_argument(pdf);
  const Command mutool{"mutool", {"draw", "-q", "-r", dpi, "-o", (out / "p%05d.png").string(), input}};
  const auto mutool_runs = rasterize_commands(mutool, total, [](Command command, PageRange range) {
    command.args.push_back(fmt::format("{}-{}", range.first, range.last));
    return command;
  });
  QC_ASSIGN_OR_RETURN(auto drawn, try_tools(mutool_runs, out, total, progress, search));
  if (succeeded(drawn)) return collect_folder_images(out, FolderLinks::StayInside);

  QC_TRY(empty_folder(out, progress));
  const Command pdftoppm{"pdftoppm", {"-r", dpi, "-png", input, (out / "p").string()}};
  const auto pdftoppm_runs = rasterize_commands(pdftoppm, total, [](Command command, PageRange range) {
    const auto at = command.args.begin() + 3;  // after "-png"
    command.args.insert(at, {"-f", std::to_string(range.first), "-l", std::to_string(range.last)});
    return command;
  });
  QC_ASSIGN_OR_RETURN(auto fallback, try_tools(pdftoppm_runs, out, total, progress, search));
  if (fallback && fallback->exit_code != 0 && pdftoppm_runs.size() > 1) {
    // A page count that does not match the document makes a run fail; the whole PDF in one
    // command has the last word.
    QC_TRY(empty_folder(out, progress));
    QC_ASSIGN_OR_RETURN(fallback, try_tool(pdftoppm, out, total, progress, search));
  }
  if (!fallback) return fail("PDF input needs `mutool` (MuPDF) or `pdftoppm` (Poppler) on PATH");
  if (fallback->exit_code != 0) return fail("pdftoppm failed: {}", fallback->error);
  return collect_folder_images(out, FolderLinks::StayInside);
}

std::string tool_argument(const fs::path& path) {
  const std::string& text = path.native();
  return text.starts_with('-') ? "./" + text : text;
}

std::optional<uint64_t> pdf_page_count(const fs::path& pdf, const ToolSearch& search) {
  const std::string input = tool_argument(pdf);
  if (auto output = count_output({"mutool", {"show", "-q", input, "trailer/Root/Pages/Count"}}, search)) {
    if (auto count = parse_count(*output)) return count;
  }
  if (auto output = count_output({"pdfinfo", {input}}, search)) return pdfinfo_pages(*output);
  return std::nullopt;
}

}  // namespace qc
