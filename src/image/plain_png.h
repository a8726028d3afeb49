// A fast path for the PNGs that rasterising tools write: 8 bits a sample, grey or RGB with or
// without alpha, not interlaced, no palette and no transparency chunk. The image data are inflated
// in one piece by libdeflate and unfiltered here, two to three times faster than through libpng.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "image/image.h"

namespace qc {

// The image, exactly as libpng gives it, or nothing when the file is not of that plain kind or is
// anything but intact: a chunk checksum that does not match, image data that do not inflate to
// exactly the rows the header promises (their own checksum included), a row filter PNG does not
// define, a critical chunk other than IHDR, IDAT and IEND, or a size that `admit` refuses. libpng
// then reads the file and tells what is wrong with it in its own words.
std::optional<Image> decode_plain_png(std::span<const uint8_t> bytes,
                                      const std::function<bool(uint32_t, uint32_t)>& admit);

}  // namespace qc
