// The input step of a run: whatever the user named becomes the ordered list of page-image files.
//
// A folder is walked for images (through links, hidden entries left out); by lower-case extension,
// "zip"/"cbz" are unpacked by the program itself, "cbr", "rar", "cb7", "7z", "cbt", "tar" by an
// outside tool, "pdf" rasterised at pdf_dpi, and a single image ("jpg", "jpeg", "png", "gif", "bmp",
// "tif", "tiff", "webp") is its own only page. Extracted and rasterised pages lie in temp_dir. Nothing
// is decoded here. progress arrives as a spinner; ZIPs and counted PDFs turn it into a bar.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "input/page_names.h"
#include "progress/progress.h"

namespace qc {

Result<PageList> open_input(const std::filesystem::path& input, const std::filesystem::path& temp_dir,
                            uint32_t pdf_dpi, const Progress& progress);

}  // namespace qc
