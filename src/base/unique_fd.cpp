#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace qc {
namespace {

// The system's error, with errno left as the failed call set it for callers that pass it on.
std::unexpected<Error> fail_keeping_errno() {
  const int code = errno;
  auto error = fail_errno();
  errno = code;
  return error;
}

}  // namespace

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status UniqueFd::close() {
  if (::close(release()) != 0) return fail_errno();
  return {};
}

Result<UniqueFd> create_truncated(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return fail_errno();
  return fd;
}

Status write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_keeping_errno();
    }
    if (n == 0) return fail("could not write all of the data");
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  return write_all(fd, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

Status write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_keeping_errno();
    }
    if (n == 0) return fail("could not write all of the data");
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Status read_all(int fd, std::string& out, size_t limit) {
  constexpr size_t kChunk = 64 * 1024;
  char buffer[kChunk];
  size_t room = limit;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, kChunk);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_keeping_errno();
    }
    const size_t got = static_cast<size_t>(n);
    if (got > room) {
      out.append(buffer, room);
      return fail(ErrorCode::TooLong, fmt::format("more than {} bytes", limit));
    }
    out.append(buffer, got);
    room -= got;
  }
}

}  // namespace qc
