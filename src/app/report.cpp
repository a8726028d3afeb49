/*
 * Formats the debug report as text, one line per page followed by one per panel, with pages and
 * panels numbered from 1. It only reads the borrowed pages and returns a string; writing it out is
 * left to the caller.
 */
#include "app/report.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "app/last_component.h"
#include "base/unicode.h"

namespace qc {
namespace {

// The two leading spaces belong to this part, so a panel without flags adds nothing to its line.
std::string flags_part(const Panel& panel) {
  if (panel.flags.empty()) return {};
  std::vector<std::string_view> texts;
  for (PanelFlag flag : panel.flags) texts.push_back(panel_flag_text(flag));
  return fmt::format("  [{}]", fmt::join(texts, ", "));
}

}  // namespace

std::string build_report_text(std::span<const ReportPage> pages) {
  std::string text;
  for (size_t p = 0; p < pages.size(); ++p) {
    const ReportPage& page = pages[p];
    const std::string name = to_valid_utf8(last_component(page.path.native()).name);
    text += fmt::format("page {} ({}): {} panel(s)\n", p + 1, name, page.panels.size());
    for (size_t n = 0; n < page.panels.size(); ++n) {
      const Panel& panel = page.panels[n];
      // The number is padded to two places, which keeps the columns aligned up to panel 99.
      // Confidence is rounded for display only; the doubtful mark uses the full value.
      text += fmt::format("  #{:<2} conf {:.2f}  {}x{} at {},{}{}{}\n", n + 1, panel.confidence,
                          panel.w, panel.h, panel.x, panel.y, flags_part(panel),
                          panel.doubtful() ? "  DOUBTFUL" : "");
    }
  }
  return text;
}

}  // namespace qc
