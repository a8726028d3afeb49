// Reading page-image files with care. A page path can name anything: a named pipe (opening it
// would wait for a writer forever), a device such as /dev/zero (endless), or a file far larger than
// any page. Files are opened without blocking and checked with fstat on the open descriptor, so what
// is read is what was checked; a file's header is read and weighed before the file is read whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"

namespace qc {

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The pixel size that the header of a page-image file claims (for a GIF, its screen), read from the
// first bytes and, for JPEG and TIFF, from the markers or directory it points to. Nothing when the
// file is not a regular file, cannot be read, its content names no format, or its header is cut.
std::optional<ImageSize> read_image_size(const std::filesystem::path& path);

// The whole page-image file. Fails before reading more than its header with "not a regular file" for
// anything else but a folder (a link counts as what it leads to), when it is larger than any page may be, or when
// it is large and its header names no format or far fewer pixels than its size could hold. Errors
// opening or reading it are the system's.
Result<std::vector<uint8_t>> read_page_file_bytes(const std::filesystem::path& path);

}  // namespace qc
