// Opening a file that may be anything, writing a whole file at once, and testing a folder before
// files are written into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace qc {

struct RegularFile {
  UniqueFd fd;
  uint64_t size = 0;  // as it was when opened
};

// Opens path for reading and refuses all but a regular file (a link counts as what it leads to). A
// path can name anything: opening a named pipe waits for a writer and a device such as /dev/zero
// reads without end, so the file is opened without waiting and without becoming a controlling
// terminal, and checked with fstat on the open descriptor, so that what is read is what was
// checked. A folder fails with the system's own word for it, as reading it would give; anything
// else that is not a regular file fails with "not a regular file", both of code NotRegularFile.
// Errors opening it are the system's.
Result<RegularFile> open_regular_file(const std::filesystem::path& path);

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
