#include "input/pdf_page_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/text.h"
#include "image/page_file.h"

namespace qc {
namespace {

constexpr double kPointsPerInch = 72.0;
// The renderers draw different boxes (MuPDF the crop box, Poppler the media box) and round
// differently; a page drawn at all is within these bounds of its expected size.
constexpr double kMostRatio = 2.0;
constexpr double kSlackPixels = 2.0;

bool quarter_turned(double rotation) {
  const double turn = std::fmod(std::fmod(rotation, 360.0) + 360.0, 360.0);
  return turn == 90 || turn == 270;
}

PdfPageSize turned(double width, double height, double rotation) {
  if (quarter_turned(rotation)) std::swap(width, height);
  return {width, height};
}

bool near(double actual, double expected) {
  if (std::abs(actual - expected) <= kSlackPixels) return true;
  return actual * kMostRatio >= expected && actual <= expected * kMostRatio;
}

// The line's words between runs of spaces and tabs.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A finite decimal number such as "-12.5"; nothing for any other text.
std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The number in name="..." of one of mutool's XML-like lines.
std::optional<double> attribute(std::string_view line, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + key.size();
  const size_t stop = line.find('"', start);
  if (stop == std::string_view::npos) return std::nullopt;
  return number(line.substr(start, stop - start));
}

}  // namespace

std::vector<PdfPageSize> parse_pdfinfo_sizes(std::string_view output) {
  // "Page    1 size:  612 x 792 pts (letter)" and "Page    1 rot:   90", pages in order.
  std::vector<PdfPageSize> sizes;
  for (std::string_view line : split_lines(output)) {
    const std::vector<std::string_view> f = fields(line);
    if (f.size() < 4 || f[0] != "Page") continue;
    const std::optional<uint64_t> page = parse_decimal(f[1]);
    if (!page) continue;
    if (f[2] == "size:" && f.size() >= 7 && f[4] == "x" && f[6] == "pts") {
      const auto width = number(f[3]), height = number(f[5]);
      if (*page != sizes.size() + 1 || !width || !height) return {};
      sizes.push_back({*width, *height});
    } else if (f[2] == "rot:") {
      const auto rotation = number(f[3]);
      if (*page != sizes.size() || sizes.empty() || !rotation) return {};
      sizes.back() = turned(sizes.back().width, sizes.back().height, *rotation);
    }
  }
  return sizes;
}

std::vector<PdfPageSize> parse_mutool_sizes(std::string_view output) {
  struct Page {
    double width = 0, height = 0;
    double rotation = 0;
  };
  std::vector<Page> pages;
  for (std::string_view line : split_lines(output)) {
    if (line.starts_with("<page ")) {
      pages.emplace_back();
    } else if (pages.empty()) {
      continue;
    } else if (line.starts_with("<MediaBox ") || line.starts_with("<CropBox ")) {
      // The crop box, when given, comes after the media box and is what is drawn.
      const auto l = attribute(line, "l"), b = attribute(line, "b");
      const auto r = attribute(line, "r"), t = attribute(line, "t");
      if (!l || !b || !r || !t) continue;
      pages.back().width = std::abs(*r - *l);
      pages.back().height = std::abs(*t - *b);
    } else if (line.starts_with("<Rotate ")) {
      if (const auto v = attribute(line, "v")) pages.back().rotation = *v;
    }
  }
  std::vector<PdfPageSize> sizes;
  sizes.reserve(pages.size());
  for (const Page& page : pages) sizes.push_back(turned(page.width, page.height, page.rotation));
  return sizes;
}

std::vector<PdfPageSize> pdf_page_sizes(const PdfInput& pdf) {
  if (const auto& report = pdf.pdfinfo_report(); report && report->exit_code == 0) {
    if (auto sizes = parse_pdfinfo_sizes(report->output); !sizes.empty()) return sizes;
  }
  auto mutool =
      tool_output(tool_command(pdf.tools(), "mutool", {"pages", tool_argument(pdf.path())}));
  if (mutool && mutool->exit_code == 0) return parse_mutool_sizes(mutool->output);
  return {};
}

bool plausible_raster(PdfPageSize page, uint32_t dpi, uint32_t width, uint32_t height) {
  const double expected_w = page.width * dpi / kPointsPerInch;
  const double expected_h = page.height * dpi / kPointsPerInch;
  return (near(width, expected_w) && near(height, expected_h)) ||
         (near(width, expected_h) && near(height, expected_w));
}

PageList drop_implausible_pages(const PdfInput& pdf, PageList pages, uint32_t dpi,
                                const Progress& progress) {
  const std::vector<PdfPageSize> sizes = pdf_page_sizes(pdf);
  if (sizes.size() != pages.size()) return pages;
  PageList kept;
  kept.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::optional<ImageSize> raster = read_image_size(pages[i]);
    // A file without a readable header is left to the decoder, which says what is wrong with it.
    if (!raster || plausible_raster(sizes[i], dpi, raster->width, raster->height)) {
      kept.push_back(std::move(pages[i]));
      continue;
    }
    progress.warn(fmt::format(
        "skipping unreadable page {} page {}: rasterised to {}x{} pixels, not the page's "
        "{:.0f} x {:.0f} pt at {} dpi",
        display_path(pdf.path()), i + 1, raster->width, raster->height, sizes[i].width,
        sizes[i].height, dpi));
  }
  return kept;
}

}  // namespace qc
