// Encoding images: baseline JPEG to memory or a file, grey PNG to memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "image/image.h"

namespace qc {

// Baseline JPEG of a grey or RGB image (other layouts are converted; RGB with 4:2:0 chroma) at
// quality 30 to 100; another quality is an error. The file is created or replaced; its errors are
// the system's.
Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality);
Status write_jpeg_file(const Image& image, const std::filesystem::path& path, int quality);

// 8-bit grey PNG of a grey image (another layout is converted first), into memory. Written for
// speed over size (unfiltered rows, run-length deflate). A positive `pixels_per_inch` is declared
// in a pHYs chunk (rounded to whole pixels per metre); without one the file declares no resolution.
Result<std::vector<uint8_t>> encode_grey_png(const Image& image, float pixels_per_inch = 0);

}  // namespace qc
