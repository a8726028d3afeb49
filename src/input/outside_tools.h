// Page sources that outside programs read for us: archives other than ZIP (bsdtar, then unar, then
// 7z, all unpacking into one "archive" folder of the temporary directory) and PDFs (rasterised to PNG
// pages by mutool, or pdftoppm when mutool fails, into its "pdf" folder).
//
// Each tool is run from `tools`, a template of the child to run: its program, arguments and streams
// are set per tool, and the rest is kept, above all the search path (none: the process's PATH; tests
// give a folder list to hide tools or put stand-ins in their place).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "input/page_names.h"
#include "progress/progress.h"

namespace qc {

// A path as a tool argument. A name that starts with "-" would be read as an option, so it gets a
// "./" in front; the file is the same.
std::string tool_argument(const std::filesystem::path& path);

// `tools` running `program` with `args`, each passed as one argument, no shell.
ProcessSpec tool_command(const ProcessSpec& tools, std::string program,
                         std::vector<std::string> args);

// Runs the tool to its end for what it prints, with no standard input and both output streams
// collected: run_process's result with the standard output made valid UTF-8. Nothing when it
// cannot be started or its output or state cannot be read.
std::optional<ProcessOutput> tool_output(ProcessSpec tool);

// Runs the tool to its end: standard input from /dev/null, standard output discarded (the result's output stays empty), standard
// error collected (empty when the tool wrote anything but valid UTF-8) by a thread of its own while
// this thread polls the tool every 150 ms and shows on progress how many files it has written below
// out_dir ("{} page(s)" as the message when total is absent; with a total, progress
// first becomes a bar of that length). A tool that cannot be found or started fails with
// ErrorCode::NotStarted; one whose state cannot be read fails with the reason.
Result<ProcessOutput> run_tool(ProcessSpec tool, const std::filesystem::path& out_dir,
                               std::optional<uint64_t> total, const Progress& progress);

// Unpacks archive into temp_dir/"archive" with the first tool that succeeds (the folder emptied
// before each next one) and returns the images found there in natural order. When every tool that
// could be started failed, the error says that the archive needs a password when a tool said so,
// and otherwise gives the last tool's first line of standard error.
Result<PageList> unpack_archive(const std::filesystem::path& archive,
                                const std::filesystem::path& temp_dir, const Progress& progress,
                                const ProcessSpec& tools = {});

// A PDF input and the tools that read it. pdfinfo's report on every page gives both the page count
// (pdf_page_count) and the page sizes (pdf_page_sizes in input/pdf_page_check.h); it is run the
// first time one of them asks for it and kept, so that one run serves both. Not for use by several
// threads at once.
class PdfInput {
 public:
  explicit PdfInput(std::filesystem::path path, ProcessSpec tools = {});

  const std::filesystem::path& path() const { return path_; }
  const ProcessSpec& tools() const { return tools_; }

  // What "pdfinfo -f 1 -l <a last page past the end> <pdf>" printed, as tool_output gives it;
  // nothing when it could not be run.
  const std::optional<ProcessOutput>& pdfinfo_report() const;

 private:
  std::filesystem::path path_;
  ProcessSpec tools_;
  struct Report {
    bool asked = false;  // whether pdfinfo was run
    std::optional<ProcessOutput> output;
  };
  mutable Report pdfinfo_;
};

// The tool that drew a PDF's pages. The two number the pages of a broken page tree differently and
// disagree on /UserUnit, so a page's expected size is the one this tool gives.
enum class PdfRasteriser { Mutool, Pdftoppm };

struct PdfRaster {
  PageList pages;                      // the images the tool wrote, in page order
  std::vector<uint64_t> page_numbers;  // of each image, from its file name (0: not known)
  PdfRasteriser drawn_by = PdfRasteriser::Mutool;
  std::optional<uint64_t> page_count;  // as pdf_page_count gave it
};

// Rasterises every page of pdf at pdf_dpi into temp_dir/"pdf" and returns the page images in order.
Result<PdfRaster> rasterize_pdf(const PdfInput& pdf, const std::filesystem::path& temp_dir,
                                uint32_t pdf_dpi, const Progress& progress);

// The PDF's page count as mutool, or failing that pdfinfo, tells it; nothing when neither can.
std::optional<uint64_t> pdf_page_count(const PdfInput& pdf);

}  // namespace qc
