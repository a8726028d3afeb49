// The per-item jobs of the parallel stages, and the small list builders run uses between stages.
//
// The jobs run on worker threads: they read what the stage shares and write only their own result
// (and, for the debug job, its own file). Every job decodes the page file itself; no decoded image
// outlives its job.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/report.h"
#include "app/source_page.h"
#include "base/error.h"
#include "base/work_pool.h"
#include "detect/detect.h"
#include "detect/panel.h"
#include "layout/layout.h"
#include "output/render.h"
#include "progress/progress.h"
#include "refine/refine.h"

namespace qc {

// What the detect job made of one page file: the page, or a skip when the file could not be read.
struct DetectedPage {
  // Unreadable: the warning "warning: skipping unreadable page {}: {}" was printed above the
  // stage's bar, and `page` holds nothing.
  bool skipped = false;
  SourcePage page;
};

// The detect job. A page that fails for want of memory is no unreadable page: its error (of code
// OutOfMemory) fails the job, as does an OCR error.
Result<DetectedPage> detect_source_page(const std::filesystem::path& path, const DetectSettings& settings,
                                        const std::optional<std::string>& text_code, const Progress& bar);

// The refine job: the second round for the readable page at `index`; the page is not changed here.
struct RefineOutcome {
  size_t index = 0;
  RefineResult result;
};
Result<RefineOutcome> refine_source_page(size_t index, const std::vector<SourcePage>& pages, bool rtl,
                                         float pad_fraction);

// The order to run the refine jobs of `indices` (pages of `pages`) in: the page with the largest
// doubtful area first, as searching costs about as much as the area searched, so that the stage
// does not end on a long job left to one core; equal areas keep their order.
std::vector<size_t> largest_doubtful_first(const std::vector<SourcePage>& pages,
                                           std::vector<size_t> indices);

// The debug job: the page with its panels outlined, written as debug_page_name(position) in
// `folder`, a JPEG at quality 75.
std::string debug_page_name(size_t position);  // "page{:04}.jpg" of position + 1
Status write_debug_page(size_t position, const SourcePage& page, const std::filesystem::path& folder);

// How many of the stages' page jobs may run at once: each job's estimated peak bytes (its decoded
// page images, from the pixel counts of their headers, and what the job derives from them) against
// the budget of the memory this process may use.
Admission detect_admission(const std::vector<std::filesystem::path>& paths);
// For jobs over the readable pages at these indices (the refine and debug jobs).
Admission page_admission(const std::vector<SourcePage>& pages, const std::vector<size_t>& indices);
// 0, 1, ..., count - 1.
std::vector<size_t> all_indices(size_t count);
// For the render jobs, one per group of output pages: every source page the group draws from, and
// one page being drawn.
Admission render_admission(const std::vector<OutputPage>& output_pages,
                           const std::vector<RenderGroup>& groups,
                           const std::vector<std::filesystem::path>& page_paths, uint32_t width,
                           uint32_t height);

// A copy of each page's path, in page order.
std::vector<std::filesystem::path> clone_page_paths(const std::vector<SourcePage>& pages);

// Each page's path with its panels, for the debug report.
std::vector<ReportPage> pair_paths_with_panels(const std::vector<SourcePage>& pages);

// Takes a page's panels over and returns the shape of each, by panel index.
PanelMasks collect_panel_masks(std::vector<Panel>&& panels);

}  // namespace qc
