// TIFF images that libtiff's RGBA interface refuses but whose samples read plainly: CMYK deeper
// than 8 bits, 32-bit integer and floating-point samples.
#pragma once

#include <tiffio.h>

#include "base/error.h"
#include "image/image.h"

namespace qc {

// Whether the current directory holds samples that libtiff's RGBA interface refuses and that
// read_tiff_samples converts: grey, RGB or CMYK in 32-bit unsigned integers or 32- or 64-bit
// floating point, or CMYK in 16 bits.
bool tiff_samples_readable(TIFF* tif);

// The current directory's image in 8 bits a sample: integers scaled, floating point taken as 0 to 1
// and clamped, CMYK inks turned into RGB as libtiff does for 8 bits. Grey and RGB keep a first extra
// sample as alpha. The size must have been checked against the file. libtiff's own messages go to
// the handle's error handler; the error returned here is only a fallback.
Result<Image> read_tiff_samples(TIFF* tif, uint32_t width, uint32_t height);

}  // namespace qc
