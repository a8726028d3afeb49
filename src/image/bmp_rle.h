// Run-length coded BMP (4 and 8 bits a pixel, through a colour table), which stb_image does not
// read. ImageMagick writes palette and grey BMP files this way by default.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "image/image.h"

namespace qc {

// A run of equal pixels codes at most 255 of them in two bytes; a file claiming more than twice
// that density (through the codes that skip pixels) is taken for a bomb.
inline constexpr uint64_t kRleBmpPixelsPerByte = 256;

struct RleBmpHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  bool top_down = false;
  uint32_t bits = 0;         // 4 or 8
  size_t data_offset = 0;    // start of the coded pixels
  size_t palette_offset = 0;
  uint32_t palette_size = 0;  // entries of four bytes (blue, green, red, unused)
};

// Whether the file is a BMP whose header names run-length coding.
bool is_rle_bmp(std::span<const uint8_t> bytes);

// The header of a run-length coded BMP; nothing is allocated.
Result<RleBmpHeader> read_rle_bmp_header(std::span<const uint8_t> bytes);

// The RGB image. Pixels the codes skip take the first colour of the table. A file that ends before
// its end-of-bitmap code, or a code that leaves the image, is an error.
Result<Image> decode_rle_bmp(std::span<const uint8_t> bytes, const RleBmpHeader& header);

}  // namespace qc
