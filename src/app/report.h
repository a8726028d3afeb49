// The debug report "report.txt".
//
// build_report_text lists every readable page and its final panels (number, confidence, size,
// position, flags, a mark when doubtful); the numbers match those drawn on the debug images.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "detect/panel.h"

namespace qc {

// One page of the report: its page-image file and its panels in reading order, both borrowed.
struct ReportPage {
  const std::filesystem::path& path;
  std::span<const Panel> panels;
};

// The whole report, UTF-8, one line per page and one per panel, each ended by "\n".
std::string build_report_text(std::span<const ReportPage> pages);

}  // namespace qc
