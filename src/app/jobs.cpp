#include "app/jobs.h"

#include <fmt/format.h>

#include "base/text.h"
#include "detect/debug_overlay.h"
#include "image/image.h"
#include "ocr/ocr_page.h"

namespace qc {

Result<std::optional<SourcePage>> detect_source_page(const std::filesystem::path& path,
                                                     const DetectSettings& settings,
                                                     const std::optional<std::string>& text_code,
                                                     const Progress& bar) {
  auto image = load_page_image(path);
  if (!image) {
    bar.println(fmt::format("warning: skipping unreadable page {}: {}", display_path(path),
                            image.error().text()));
    return std::optional<SourcePage>{};
  }
  SourcePage page;
  page.path = path;
  page.width = image->width;
  page.height = image->height;
  page.panels = detect_panels(*image, settings);
  if (text_code) {
    auto words = run_ocr_page(*image, *text_code);
    if (!words) return std::unexpected(std::move(words.error()).context(
                     fmt::format("OCR of {}", display_path(path))));
    page.words = std::move(*words);
  }
  return std::optional<SourcePage>{std::move(page)};
}

Result<RefineOutcome> refine_source_page(size_t index, const std::vector<SourcePage>& pages, bool rtl,
                                         float pad_fraction) {
  const SourcePage& page = pages[index];
  QC_ASSIGN_OR_RETURN(Image image, load_page_image(page.path));
  return RefineOutcome{index, refine_page(image, page.panels, rtl, pad_fraction)};
}

Status write_debug_page(size_t position, const SourcePage& page, const std::filesystem::path& folder) {
  constexpr int kDebugQuality = 75;
  QC_ASSIGN_OR_RETURN(Image image, load_page_image(page.path));
  const Image overlay = draw_debug_overlay(image, page.panels);
  return write_jpeg_file(overlay, folder / fmt::format("page{:04}.jpg", position + 1), kDebugQuality);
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
