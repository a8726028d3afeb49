#include "base/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/stop_signals.h"
#include "base/unique_fd.h"

namespace qc {

Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  QC_ASSIGN_OR_RETURN(UniqueFd fd, create_truncated(path));
  QC_TRY(write_all(fd.get(), bytes));
  return fd.close();
}

Status probe_folder(const std::filesystem::path& folder) {
  std::filesystem::path existing = folder;
  std::error_code ec;
  while (!std::filesystem::exists(std::filesystem::symlink_status(existing, ec)) && existing.has_relative_path())
    existing = existing.parent_path();
  if (existing.empty()) existing = ".";
  if (!std::filesystem::is_directory(existing, ec)) return fail_errno(ENOTDIR);
  // A folder needs the same rights to be made as a file, and cannot be a name already there.
  std::string probe = (existing / ".quillcut-probe-XXXXXX").native();
  RemoveOnStop guard;
  if (::mkdtemp(probe.data()) == nullptr) return fail_errno();
  guard = RemoveOnStop(probe);
  ::rmdir(probe.c_str());
  return {};
}

}  // namespace qc
