// Writers that store the encoded output pages unchanged, one file a page, named "00001.jpg"
// onward: a CBZ archive (stored ZIP entries) and a plain folder of JPEG files.
//
// Both stop at the first error and return it without a context of their own, and leave an earlier
// output as it was: the CBZ is written through a temporary file that replaces the target once
// complete (base/replacing_file.h); the folder's pages are written into a hidden folder first and
// renamed into place once all are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"

namespace qc {

// "{:05}.jpg" of the page's position counted from 1 (more digits past 99999).
std::string page_file_name(size_t position);

// The position of a name page_file_name gives; nothing for any other name ("000001.jpg" included).
std::optional<uint64_t> page_file_position(const std::string& name);

// The entries of `folder` named as page files, in no particular order; none when it cannot be read
// (`error` tells why).
std::vector<std::filesystem::path> page_files_in(const std::filesystem::path& folder,
                                                 std::error_code& error);

// A ZIP of stored entries with a fixed 1980-01-01 time and the comment "quillcut"; the same pages
// always give the same bytes. An existing file is replaced.
Status write_cbz(const std::filesystem::path& path, std::span<const std::vector<uint8_t>> pages);

// Creates the folder with its missing parents. In an existing folder the pages replace files of
// their names, and page files of numbers beyond the new pages (an earlier, longer run's) are
// removed; other files stay.
Status write_image_folder(const std::filesystem::path& folder,
                          std::span<const std::vector<uint8_t>> pages);

}  // namespace qc
