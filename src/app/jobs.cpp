#include "app/jobs.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/console.h"
#include "base/memory_budget.h"
#include "base/text.h"
#include "detect/debug_overlay.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "image/page_file.h"
#include "ocr/ocr_page.h"

namespace qc {
namespace {

// Peak bytes per pixel of a job over one page, measured on 6000 x 9000 pages: about 4 for a JPEG
// (its RGB pixels, the grey copy and the masks of detection), about 8 for a PNG, whose whole image
// is decoded and then cropped when rendering. The larger figure is taken for every format.
constexpr uint64_t kJobBytesPerPixel = 8;
// Bytes per pixel of an output page while it is drawn and encoded.
constexpr uint64_t kCanvasBytesPerPixel = 4;

// The page file's own bytes, which are held while it is decoded, and its pixels' share.
uint64_t page_cost(const std::filesystem::path& path, uint64_t pixels) {
  std::error_code ec;
  const uintmax_t file_size = std::filesystem::file_size(path, ec);
  return pixels * kJobBytesPerPixel + (ec ? 0 : file_size);
}

// A page whose header cannot be read will most likely be skipped: it is taken as costing nothing.
uint64_t header_pixels(const std::filesystem::path& path) {
  const std::optional<ImageSize> size = read_image_size(path);
  return size ? uint64_t{size->width} * size->height : 0;
}

// The limits are read once, before the first stage: the address space that its workers' malloc
// arenas then reserve stays reserved, and is taken again by the workers of later stages, so that
// counting it anew at each stage would count it twice.
Admission with_budget(std::vector<uint64_t> costs) {
  static const MemoryLimits limits = current_memory_limits();
  const uint64_t workers = std::min<uint64_t>(worker_count(), std::max<size_t>(costs.size(), 1));
  return Admission{std::move(costs), memory_budget(limits, workers)};
}

}  // namespace

Admission detect_admission(const std::vector<std::filesystem::path>& paths) {
  std::vector<uint64_t> costs;
  costs.reserve(paths.size());
  for (const auto& path : paths) costs.push_back(page_cost(path, header_pixels(path)));
  return with_budget(std::move(costs));
}

Admission page_admission(const std::vector<SourcePage>& pages, const std::vector<size_t>& indices) {
  std::vector<uint64_t> costs;
  costs.reserve(indices.size());
  for (size_t index : indices) {
    const SourcePage& page = pages[index];
    costs.push_back(page_cost(page.path, uint64_t{page.width} * page.height));
  }
  return with_budget(std::move(costs));
}

std::vector<size_t> all_indices(size_t count) {
  std::vector<size_t> indices(count);
  for (size_t i = 0; i < count; ++i) indices[i] = i;
  return indices;
}

Admission render_admission(const std::vector<OutputPage>& output_pages,
                           const std::vector<RenderGroup>& groups,
                           const std::vector<std::filesystem::path>& page_paths, uint32_t width,
                           uint32_t height) {
  std::vector<std::optional<uint64_t>> source_costs(page_paths.size());
  std::vector<uint64_t> costs;
  costs.reserve(groups.size());
  for (const RenderGroup& group : groups) {
    // One page is drawn at a time; the group's source pages are held throughout.
    uint64_t cost = uint64_t{width} * height * kCanvasBytesPerPixel;
    std::vector<size_t> sources;
    for (size_t i = group.first; i < group.first + group.count; ++i) {
      for (const PanelPlacement& placement : output_pages[i]) sources.push_back(placement.page);
    }
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    for (size_t source : sources) {
      if (source >= page_paths.size()) continue;
      std::optional<uint64_t>& known = source_costs[source];
      if (!known) known = page_cost(page_paths[source], header_pixels(page_paths[source]));
      cost += *known;
    }
    costs.push_back(cost);
  }
  return with_budget(std::move(costs));
}

Result<DetectedPage> detect_source_page(const std::filesystem::path& path, const DetectSettings& settings,
                                        const std::optional<std::string>& text_code, const Progress& bar) {
  Result<Image> image = load_page_image(path);
  if (!image) {
    if (image.error().code() == ErrorCode::OutOfMemory) return std::unexpected(std::move(image).error());
    bar.warn(fmt::format("skipping unreadable page {}: {}", display_path(path), image.error().text()));
    return DetectedPage{.skipped = true, .page = {}};
  }
  DetectedPage detected;
  SourcePage& page = detected.page;
  page.path = path;
  page.width = image->width;
  page.height = image->height;
  page.panels = detect_panels(*image, settings);
  if (text_code) {
    QC_ASSIGN_OR_RETURN(page.words, with_context(run_ocr_page(*image, *text_code),
                                                 fmt::format("OCR of {}", display_path(path))));
  }
  return detected;
}

Result<RefineOutcome> refine_source_page(size_t index, const std::vector<SourcePage>& pages, bool rtl,
                                         float pad_fraction) {
  const SourcePage& page = pages[index];
  QC_ASSIGN_OR_RETURN(Image image, load_page_image(page.path));
  return RefineOutcome{index, refine_page(image, page.panels, rtl, pad_fraction)};
}

std::vector<size_t> largest_doubtful_first(const std::vector<SourcePage>& pages,
                                           std::vector<size_t> indices) {
  const auto doubtful_area = [&](size_t index) {
    uint64_t area = 0;
    for (const Panel& p : pages[index].panels)
      if (p.doubtful()) area += uint64_t{p.w} * p.h;
    return area;
  };
  std::vector<std::pair<uint64_t, size_t>> keyed;
  keyed.reserve(indices.size());
  for (size_t index : indices) keyed.emplace_back(doubtful_area(index), index);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t k = 0; k < keyed.size(); ++k) indices[k] = keyed[k].second;
  return indices;
}

std::string debug_page_name(size_t position) { return fmt::format("page{:04}.jpg", position + 1); }

Status write_debug_page(size_t position, const SourcePage& page, const std::filesystem::path& folder) {
  constexpr int kDebugQuality = 75;
  QC_ASSIGN_OR_RETURN(Image image, load_page_image(page.path));
  const Image overlay = draw_debug_overlay(image, page.panels);
  return write_jpeg_file(overlay, folder / debug_page_name(position), kDebugQuality);
}

std::vector<std::filesystem::path> clone_page_paths(const std::vector<SourcePage>& pages) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(pages.size());
  for (const auto& page : pages) paths.push_back(page.path);
  return paths;
}

std::vector<ReportPage> pair_paths_with_panels(const std::vector<SourcePage>& pages) {
  std::vector<ReportPage> pairs;
  pairs.reserve(pages.size());
  for (const auto& page : pages) pairs.push_back({page.path, page.panels});
  return pairs;
}

PanelMasks collect_panel_masks(std::vector<Panel>&& panels) {
  PanelMasks masks;
  masks.reserve(panels.size());
  for (auto& panel : panels) masks.push_back(std::move(panel.shape));
  panels.clear();
  return masks;
}

}  // namespace qc
