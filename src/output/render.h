// Drawing one e-reader page from the panels the layout placed on it.
//
// The page is a white canvas of the screen size; each placement's crop is resized (Lanczos-3) to
// its destination, cut along its shape mask when it has one, turned clockwise when rotated, and
// pasted in list order. The canvas then goes through the gamma table and is encoded as JPEG, in
// grey unless the output is in colour. Calls share only read-only inputs, so many pages can be
// drawn at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "detect/panel.h"
#include "layout/layout.h"

namespace qc {

struct RenderSettings {
  uint32_t width = 0;  // output page, pixels: the screen
  uint32_t height = 0;
  float gamma = 1.0f;    // exponent of the output gamma table
  uint8_t quality = 88;  // JPEG, 30 to 100
  bool colour = false;   // encode RGB; otherwise 8-bit grey
};

// The page's JPEG bytes. A source page that cannot be read or decoded gives the error of
// load_page_image unchanged; each source page is decoded at most once per call.
// REQUIRES: every placement's `page` indexes `page_paths` and `masks`, and its `panel` indexes
// that page's masks.
Result<std::vector<uint8_t>> render_output_page(const OutputPage& page,
                                                std::span<const std::filesystem::path> page_paths,
                                                std::span<const PanelMasks> masks,
                                                const RenderSettings& settings);

// Output pages that are drawn together, sharing their decoded source pages: a run of consecutive
// pages whose first placements come from the same source page (a page without placements joins the
// run before it). A book's panels are laid out in reading order, so a source page is shown mostly by
// the pages of one run, and decoding it once for the run spares decoding it for each of them.
struct RenderGroup {
  size_t first = 0;  // index of the run's first page
  size_t count = 0;
};
std::vector<RenderGroup> group_by_first_source(std::span<const OutputPage> pages);

// The JPEG bytes of each of `pages`, in order: those of render_output_page (under its REQUIRES) of
// each. Each source page is decoded once for all of them (the part they show) and released when
// the call returns; the first failure ends the call. before_each, when given, is called as each
// page is begun.
Result<std::vector<std::vector<uint8_t>>> render_output_pages(
    std::span<const OutputPage> pages, std::span<const std::filesystem::path> page_paths,
    std::span<const PanelMasks> masks, const RenderSettings& settings,
    const std::function<void()>& before_each = {});

}  // namespace qc
