// A grey PNG written for speed: Tesseract reads it once from a pipe, so size hardly matters, while
// the default compression costs several times the rest of our own work on a page.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "image/image.h"

namespace qc {

// 8-bit grey PNG of a grey image. REQUIRES: image.layout is Grey and the image is not empty.
Result<std::vector<uint8_t>> encode_grey_png_fast(const Image& image);

}  // namespace qc
