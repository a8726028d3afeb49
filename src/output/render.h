// Drawing one e-reader page from the panels the layout placed on it.
//
// The page is a white canvas of the screen size; each placement's crop is resized (Lanczos-3) to
// its destination, cut along its shape mask when it has one, turned clockwise when rotated, and
// pasted in list order. The canvas then goes through the gamma table and is encoded as JPEG, in
// grey unless the output is in colour. Calls share only read-only inputs, so many pages can be
// drawn at once on different threads.
#pragma once

#include <cstdint>
#include <filesystem>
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

}  // namespace qc
