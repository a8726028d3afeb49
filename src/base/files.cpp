#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/temp_dir.h"

namespace qc {

Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail_errno();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail_errno();
  if (S_ISDIR(info.st_mode))
    return fail(ErrorCode::NotRegularFile,
                std::make_error_code(std::errc::is_a_directory).message());
  if (!S_ISREG(info.st_mode)) return fail(ErrorCode::NotRegularFile, "not a regular file");
  return RegularFile{std::move(fd), static_cast<uint64_t>(std::max<off_t>(info.st_size, 0))};
}

Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  QC_ASSIGN_OR_RETURN(UniqueFd fd, create_truncated(path));
  QC_TRY(write_all(fd.get(), bytes));
  return fd.close();
}

Status probe_folder(const std::filesystem::path& folder) {
  std::filesystem::path existing = folder;
  std::error_code ec;
  while (!std::filesystem::exists(std::filesystem::symlink_status(existing, ec)) &&
         existing.has_relative_path())
    existing = existing.parent_path();
  if (existing.empty()) existing = ".";
  if (!std::filesystem::is_directory(existing, ec)) return fail_errno(ENOTDIR);
  // A folder needs the same rights to be made as a file, and cannot be a name already there. The
  // probe goes again as soon as it is made.
  QC_TRY(TempDir::create_from((existing / ".quillcut-probe-XXXXXX").native()));
  return {};
}

}  // namespace qc
