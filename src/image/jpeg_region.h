// Decoding only a rectangle of a JPEG, for callers that need a small part of a big page, and the
// whole of a JPEG that TurboJPEG does not read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "image/image.h"

namespace qc {

// The pixels of `rect` (clamped to the image, not empty) exactly as a full decode would give them,
// or nothing when this file is one the region decoder leaves to the full decoder: colour spaces
// other than grey and YCbCr/RGB, samplings TurboJPEG does not name, any warning or error, or a file
// without its end mark. Data outside the rows read may go unchecked.
std::optional<Image> decode_jpeg_region(std::span<const uint8_t> bytes, PixelRect rect);

// The whole image through libjpeg, which reads every valid chroma sampling where TurboJPEG's full
// decoder names only the common ones. `admit` sees the size from the header before any pixel is
// allocated; its error comes back as it is. Grey, RGB, or CMYK as libjpeg gives it (Adobe's
// inverted form, in an image of four channels).
struct WholeJpeg {
  Image image;
  bool cmyk = false;
  std::string first_warning;  // empty when there was none
};
Result<WholeJpeg> decode_jpeg_whole(std::span<const uint8_t> bytes,
                                    const std::function<Status(uint32_t, uint32_t)>& admit);

}  // namespace qc
