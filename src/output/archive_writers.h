// Writers that store the encoded output pages unchanged, one file a page, named "00001.jpg"
// onward: a CBZ archive (stored ZIP entries) and a plain folder of JPEG files.
//
// Both stop at the first error and return it without a context of their own. The CBZ is written
// through a temporary file that replaces the target once complete (base/replacing_file.h), so an
// earlier file stays as it was after a failure; page files the folder writer wrote stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace qc {

// "{:05}.jpg" of the page's position counted from 1 (more digits past 99999).
std::string page_file_name(size_t position);

// A ZIP of stored entries with a fixed 1980-01-01 time and the comment "quillcut"; the same pages
// always give the same bytes. An existing file is replaced.
Status write_cbz(const std::filesystem::path& path, std::span<const std::vector<uint8_t>> pages);

// Creates the folder with its missing parents; other files in an existing folder stay.
Status write_image_folder(const std::filesystem::path& folder,
                          std::span<const std::vector<uint8_t>> pages);

}  // namespace qc
