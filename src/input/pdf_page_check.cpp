#include "input/pdf_page_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/files.h"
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

// Prints each page's width and height in points as MuPDF draws it, its box turned and scaled by
// its /UserUnit, or "none" where the page tree holds no page (MuPDF draws a blank page there).
constexpr std::string_view kPageSizeScript =
    "var doc = new Document(scriptArgs[0]);\n"
    "for (var i = 0, n = doc.countPages(); i < n; ++i) {\n"
    "  if (doc.findPage(i).isNull()) { print('none'); continue; }\n"
    "  var b = doc.loadPage(i).bound();\n"
    "  print((b[2] - b[0]) + ' ' + (b[3] - b[1]));\n"
    "}\n";

std::string_view tool_name(PdfRasteriser tool) {
  return tool == PdfRasteriser::Mutool ? "mutool" : "pdftoppm";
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
  std::vector<PdfPageSize> sizes;
  for (std::string_view line : split_lines(output)) {
    if (line.empty()) continue;
    if (line == "none") {
      sizes.push_back({0, 0});
      continue;
    }
    const std::vector<std::string_view> f = fields(line);
    const auto width = f.size() == 2 ? number(f[0]) : std::nullopt;
    const auto height = f.size() == 2 ? number(f[1]) : std::nullopt;
    if (!width || !height) return {};
    sizes.push_back({*width, *height});
  }
  return sizes;
}

std::vector<PdfPageSize> pdf_page_sizes(const PdfInput& pdf, PdfRasteriser drawn_by,
                                        const std::filesystem::path& scratch) {
  if (drawn_by == PdfRasteriser::Pdftoppm) {
    const auto& report = pdf.pdfinfo_report();
    if (report && report->exit_code == 0) return parse_pdfinfo_sizes(report->output);
    return {};
  }
  const std::filesystem::path script = scratch / "page-sizes.js";
  if (!write_whole_file(script, kPageSizeScript)) return {};
  auto mutool = tool_output(
      tool_command(pdf.tools(), "mutool", {"run", script.string(), tool_argument(pdf.path())}));
  if (mutool && mutool->exit_code == 0) return parse_mutool_sizes(mutool->output);
  return {};
}

bool plausible_raster(PdfPageSize page, uint32_t dpi, uint32_t width, uint32_t height) {
  const double expected_w = page.width * dpi / kPointsPerInch;
  const double expected_h = page.height * dpi / kPointsPerInch;
  return (near(width, expected_w) && near(height, expected_h)) ||
         (near(width, expected_h) && near(height, expected_w));
}

PageList drop_implausible_pages(const PdfInput& pdf, PdfRaster raster, uint32_t dpi,
                                const std::filesystem::path& scratch, const Progress& progress) {
  const std::vector<PdfPageSize> sizes = pdf_page_sizes(pdf, raster.drawn_by, scratch);
  const uint64_t expected = !sizes.empty() ? sizes.size() : raster.page_count.value_or(0);
  const auto skip = [&](uint64_t page, const std::string& why) {
    progress.warn(fmt::format("skipping unreadable page {} page {}: {}", display_path(pdf.path()),
                              page, why));
  };
  // The pages before `page` that have not come up yet, and so have no image.
  uint64_t next = 1;
  const auto missing_before = [&](uint64_t page) {
    for (; next < page && next <= expected; ++next)
      skip(next, fmt::format("{} wrote no image of it", tool_name(raster.drawn_by)));
    next = std::max(next, page + 1);
  };
  PageList kept;
  kept.reserve(raster.pages.size());
  for (size_t i = 0; i < raster.pages.size(); ++i) {
    const uint64_t page = raster.page_numbers[i];
    if (page != 0) missing_before(page);
    if (page == 0 || page > sizes.size()) {
      kept.push_back(std::move(raster.pages[i]));
      continue;
    }
    const PdfPageSize size = sizes[page - 1];
    if (size.width == 0 && size.height == 0) {
      skip(page, "the page tree holds no page there");
      continue;
    }
    const std::optional<ImageSize> image = read_image_size(raster.pages[i]);
    // A file without a readable header is left to the decoder, which says what is wrong with it.
    if (!image || plausible_raster(size, dpi, image->width, image->height)) {
      kept.push_back(std::move(raster.pages[i]));
      continue;
    }
    skip(page,
         fmt::format("rasterised to {}x{} pixels, not the page's {:.0f} x {:.0f} pt at {} dpi",
                     image->width, image->height, size.width, size.height, dpi));
  }
  missing_before(expected + 1);
  return kept;
}

}  // namespace qc
