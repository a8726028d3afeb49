// Resampling an image, or a part of it, to an exact size.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "image/pixel_rect.h"

namespace qc {

enum class ResizeFilter : uint8_t { Triangle, CatmullRom, Lanczos3 };

// Resizes to exactly width x height (aspect ratio ignored), in the image's own layout. The kernel
// widens with the shrink factor, so shrinking averages every source pixel. Single-threaded.
// REQUIRES: width >= 1, height >= 1, image not empty.
Image resize(const Image& image, uint32_t width, uint32_t height, ResizeFilter filter);
// resize(crop(image, area), width, height, filter), without making the crop.
Image resize(const Image& image, PixelRect area, uint32_t width, uint32_t height, ResizeFilter filter);

}  // namespace qc
