// The debug report "report.txt" and the default output path.
//
// build_report_text lists every readable page and its final panels (number, confidence, size,
// position, flags, a mark when doubtful); the numbers match those drawn on the debug images.
// make_default_output_path names the output after the input's file stem, next to the input.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/args.h"
#include "detect/panel.h"

namespace qc {

// One page of the report: its page-image file and its panels in reading order, both borrowed.
struct ReportPage {
  const std::filesystem::path& path;
  std::span<const Panel> panels;
};

// The whole report, UTF-8, one line per page and one per panel, each ended by "\n".
std::string build_report_text(std::span<const ReportPage> pages);

// The last component of the path without its last extension ("vol.1.cbr" gives "vol.1", ".hidden"
// stays whole, "name." gives "name"); nothing when the path has no file name ("..", a root, empty)
// or the stem is not valid UTF-8.
std::optional<std::string> file_stem_text(const std::filesystem::path& path);

// "<stem>_quillcut.pdf", "<stem>_quillcut.cbz" or the folder "<stem>_quillcut", next to the input;
// the stem is "comic" when the input has none.
std::filesystem::path make_default_output_path(const std::filesystem::path& input,
                                               OutputFormat format);

}  // namespace qc
