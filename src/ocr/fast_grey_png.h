// Former name of the image layer's grey PNG encoder, kept for the callers that still use it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "image/image.h"

namespace qc {

inline Result<std::vector<uint8_t>> encode_grey_png_fast(const Image& image) { return encode_grey_png(image); }

}  // namespace qc
