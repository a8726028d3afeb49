// Writing a whole file at once, and testing a folder before files are written into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.h"

namespace qc {

// Creates the file, or empties one of that name, and writes all of bytes into it; errors are the
// system's own. What was written before a failure stays.
Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

inline Status write_whole_file(const std::filesystem::path& path, std::string_view text) {
  return write_whole_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Whether files can be created in `folder`, with the system's error when not; a missing folder is
// tested as create_directories would make it: its nearest existing parent must be a folder that
// can be written in ("Not a directory" otherwise). Leaves nothing behind.
Status probe_folder(const std::filesystem::path& folder);

}  // namespace qc
