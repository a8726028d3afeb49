/*
 * Creates or empties a file, writes the buffer and returns the status of closing, so an error
 * reported only then is not lost.
 */
#include "base/files.h"

#include "base/unique_fd.h"

namespace qc {

Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  QC_ASSIGN_OR_RETURN(UniqueFd fd, create_truncated(path));
  QC_TRY(write_all(fd.get(), bytes));
  return fd.close();
}

}  // namespace qc
