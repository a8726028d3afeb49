// Decoding only a rectangle of a JPEG, for callers that need a small part of a big page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/image.h"

namespace qc {

// The pixels of `rect` (clamped to the image, not empty) exactly as a full decode would give them,
// or nothing when this file is one the region decoder leaves to the full decoder: colour spaces
// other than grey and YCbCr/RGB, samplings TurboJPEG does not name, any warning or error, or a file
// without its end mark. Data outside the rows read may go unchecked.
std::optional<Image> decode_jpeg_region(std::span<const uint8_t> bytes, PixelRect rect);

}  // namespace qc
