#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qc {

Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail_errno();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      auto error = fail_errno();
      ::close(fd);
      return error;
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  if (::close(fd) != 0) return fail_errno();
  return {};
}

}  // namespace qc
