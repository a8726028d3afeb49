#include "ocr/fast_grey_png.h"

#include <png.h>

#include <new>

namespace qc {

Result<std::vector<uint8_t>> encode_grey_png_fast(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_GRAY;
  png.flags = PNG_IMAGE_FLAG_FAST;
  // Room for the pixels stored uncompressed with their filter bytes and zlib's block overhead, so
  // that one pass nearly always suffices; libpng reports the size it needs when it does not.
  constexpr size_t kOverhead = 64 * 1024;
  const size_t raw = image.pixels.size() + image.height;
  try {
    std::vector<uint8_t> bytes(raw + raw / 1000 + kOverhead);
    png_alloc_size_t size = bytes.size();
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
      if (size <= bytes.size()) return fail(png.message);
      bytes.resize(size);
      png.warning_or_error = 0;
      if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return fail(png.message);
    }
    bytes.resize(size);
    return bytes;
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

}  // namespace qc
