// Decoding page images, from a file or from memory. The format is taken from the content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.h"
#include "image/image.h"
#include "image/pixel_rect.h"

namespace qc {

// Opens and decodes a page-image file: the format is taken from the file's first bytes and, failing
// that, from its extension. An error opening or reading the file comes back unchanged; a decoding
// error carries the context "decoding {path}" (the path as text, invalid UTF-8 shown as U+FFFD).
// JPEG, PNG, GIF (first frame), BMP, TIFF (first page) and WebP; samples deeper than 8 bits are
// scaled to 8. A truncated file is a decoding error, as is a header claiming more pixels than the
// limit below or than its file could encode. Memory running out while decoding is no fault of the
// file: that error has the code OutOfMemory, and its text is "out of memory" or, where a decoding
// library reported it, the library's own words.
Result<Image> load_page_image(const std::filesystem::path& path);

// crop(load_page_image(path), rect), pixel for pixel and with the same errors, made without
// decoding the whole page where the format allows: a JPEG decodes only the rows and columns near
// the rectangle (damage elsewhere in its data may then go unnoticed).
Result<Image> load_page_image_region(const std::filesystem::path& path, PixelRect rect);

// Decodes an image held in memory (same formats; the extension hint may be empty). Errors carry no
// context of their own. Images of more than 2^28 pixels are refused before any pixel is allocated.
Result<Image> decode_image(std::span<const uint8_t> bytes, const std::filesystem::path& name_hint);

}  // namespace qc
