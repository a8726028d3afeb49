#include "input/pdf_page_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>
#include <string>

#include <fmt/format.h>

#include "base/process.h"
#include "base/text.h"
#include "base/unicode.h"
#include "image/page_file.h"

namespace fs = std::filesystem;

namespace qc {
namespace {

constexpr double kPointsPerInch = 72.0;
// The renderers draw different boxes (MuPDF the crop box, Poppler the media box) and round
// differently; a page drawn at all is within these bounds of its expected size.
constexpr double kMostRatio = 2.0;
constexpr double kSlackPixels = 2.0;

bool quarter_turned(long rotation) {
  const long turn = ((rotation % 360) + 360) % 360;
  return turn == 90 || turn == 270;
}

PdfPageSize turned(double width, double height, long rotation) {
  if (quarter_turned(rotation)) std::swap(width, height);
  return {width, height};
}

std::optional<std::string> tool_output(std::string program, std::vector<std::string> args,
                                       const ToolSearch& search) {
  ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.search_path = search;
  auto result = run_process(std::move(spec));
  if (!result || result->exit_code != 0) return std::nullopt;
  return to_valid_utf8(result->output);
}

std::string tool_argument(const fs::path& path) {
  const std::string& text = path.native();
  return text.starts_with('-') ? "./" + text : text;
}

bool near(double actual, double expected) {
  if (std::abs(actual - expected) <= kSlackPixels) return true;
  return actual * kMostRatio >= expected && actual <= expected * kMostRatio;
}

}  // namespace

std::vector<PdfPageSize> parse_pdfinfo_sizes(std::string_view output) {
  static const std::regex size_line(R"(^Page\s+(\d+) size:\s+([0-9.]+) x ([0-9.]+) pts)");
  static const std::regex rot_line(R"(^Page\s+(\d+) rot:\s+(-?\d+))");
  std::vector<PdfPageSize> sizes;
  for (std::string_view view : split_lines(output)) {
    const std::string line(view);
    std::smatch m;
    if (std::regex_search(line, m, size_line)) {
      if (std::stoul(m[1]) != sizes.size() + 1) return {};
      sizes.push_back({std::stod(m[2]), std::stod(m[3])});
    } else if (std::regex_search(line, m, rot_line)) {
      if (std::stoul(m[1]) != sizes.size()) return {};
      sizes.back() = turned(sizes.back().width, sizes.back().height, std::stol(m[2]));
    }
  }
  return sizes;
}

std::vector<PdfPageSize> parse_mutool_sizes(std::string_view output) {
  static const std::regex box_line(
      R"re(<(MediaBox|CropBox) l="(-?[0-9.]+)" b="(-?[0-9.]+)" r="(-?[0-9.]+)" t="(-?[0-9.]+)")re");
  static const std::regex rotate_line(R"re(<Rotate v="(-?\d+)")re");
  struct Page {
    double width = 0, height = 0;
    long rotation = 0;
  };
  std::vector<Page> pages;
  for (std::string_view view : split_lines(output)) {
    const std::string line(view);
    std::smatch m;
    if (line.starts_with("<page ")) {
      pages.emplace_back();
    } else if (pages.empty()) {
      continue;
    } else if (std::regex_search(line, m, box_line)) {
      // The crop box, when given, comes after the media box and is what is drawn.
      pages.back().width = std::abs(std::stod(m[4]) - std::stod(m[2]));
      pages.back().height = std::abs(std::stod(m[5]) - std::stod(m[3]));
    } else if (std::regex_search(line, m, rotate_line)) {
      pages.back().rotation = std::stol(m[1]);
    }
  }
  std::vector<PdfPageSize> sizes;
  sizes.reserve(pages.size());
  for (const Page& page : pages) sizes.push_back(turned(page.width, page.height, page.rotation));
  return sizes;
}

std::vector<PdfPageSize> pdf_page_sizes(const fs::path& pdf, const ToolSearch& search) {
  const std::string input = tool_argument(pdf);
  // pdfinfo reports each page only when asked for a range; a last page past the end is clamped.
  if (auto output = tool_output("pdfinfo", {"-f", "1", "-l", std::to_string(INT32_MAX), input}, search)) {
    if (auto sizes = parse_pdfinfo_sizes(*output); !sizes.empty()) return sizes;
  }
  if (auto output = tool_output("mutool", {"pages", input}, search)) return parse_mutool_sizes(*output);
  return {};
}

bool plausible_raster(PdfPageSize page, uint32_t dpi, uint32_t width, uint32_t height) {
  const double expected_w = page.width * dpi / kPointsPerInch;
  const double expected_h = page.height * dpi / kPointsPerInch;
  return (near(width, expected_w) && near(height, expected_h)) ||
         (near(width, expected_h) && near(height, expected_w));
}

PageList drop_implausible_pages(const fs::path& pdf, PageList pages, uint32_t dpi,
                                const Progress& progress, const ToolSearch& search) {
  const std::vector<PdfPageSize> sizes = pdf_page_sizes(pdf, search);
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
    progress.println(fmt::format(
        "warning: skipping unreadable page {} page {}: rasterised to {}x{} pixels, not the page's "
        "{:.0f} x {:.0f} pt at {} dpi",
        display_path(pdf), i + 1, raster->width, raster->height, sizes[i].width, sizes[i].height, dpi));
  }
  return kept;
}

}  // namespace qc
