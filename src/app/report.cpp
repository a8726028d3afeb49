#include "app/report.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "base/unicode.h"

namespace qc {
namespace {

// Where a path's last component lies in its text, read the way a user means it: trailing
// separators and "." components do not count. `name` is empty when there is no file name; `parent`
// is absent only for a root or an empty path.
struct LastComponent {
  std::string_view name;
  std::optional<std::string_view> parent;
};

LastComponent last_component(std::string_view text) {
  size_t end = text.size();
  for (;;) {
    while (end > 0 && text[end - 1] == '/') --end;
    if (end == 0) return {{}, std::nullopt};  // empty, or nothing but separators (a root)
    const size_t slash = text.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = text.substr(start, end - start);
    // A "." after another component adds nothing; alone it is the current folder, with no name.
    if (component == "." && start > 0) {
      end = start;
      continue;
    }
    size_t parent_end = start;
    while (parent_end > 1 && text[parent_end - 1] == '/') --parent_end;  // a root "/" stays
    const std::string_view parent = text.substr(0, parent_end);
    if (component == "." || component == "..") return {{}, parent};
    return {component, parent};
  }
}

std::string_view stem_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string flags_part(const Panel& panel) {
  if (panel.flags.empty()) return {};
  std::vector<std::string_view> texts;
  for (PanelFlag flag : panel.flags) texts.push_back(panel_flag_text(flag));
  return fmt::format("  [{}]", fmt::join(texts, ", "));
}

std::string_view format_suffix(OutputFormat format) {
  switch (format) {
    case OutputFormat::Pdf:
      return "_quillcut.pdf";
    case OutputFormat::Cbz:
      return "_quillcut.cbz";
    case OutputFormat::Images:
      break;
  }
  return "_quillcut";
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
      text += fmt::format("  #{:<2} conf {:.2f}  {}x{} at {},{}{}{}\n", n + 1, panel.confidence,
                          panel.w, panel.h, panel.x, panel.y, flags_part(panel),
                          panel.doubtful() ? "  DOUBTFUL" : "");
    }
  }
  return text;
}

std::optional<std::string> file_stem_text(const std::filesystem::path& path) {
  const std::string_view name = last_component(path.native()).name;
  if (name.empty()) return std::nullopt;
  const std::string_view stem = stem_of(name);
  if (!is_valid_utf8(stem)) return std::nullopt;
  return std::string(stem);
}

std::filesystem::path make_default_output_path(const std::filesystem::path& input,
                                               OutputFormat format) {
  const std::string base = file_stem_text(input).value_or("comic");
  const std::string file_name = base + std::string(format_suffix(format));
  const auto parent = last_component(input.native()).parent;
  if (!parent) return std::filesystem::path(".") / file_name;
  return std::filesystem::path(std::string(*parent)) / file_name;
}

}  // namespace qc
