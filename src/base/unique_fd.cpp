#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace qc {
namespace {

// The system's error, with errno left as the failed call set it for callers that pass it on.
std::unexpected<Error> fail_keeping_errno() {
  // Saved first, because building the error may itself change errno.
  const int code = errno;
  auto error = fail_errno();
  errno = code;
  return error;
}

// Reads straight into out: into the room it has, and when that is full into as much again as it
// holds (a chunk at least). One byte past the limit is asked for, to tell a stream that ends there
// from one that goes on.
template <class Bytes>
Status read_to_end(int fd, Bytes& out, size_t limit, std::optional<uint64_t> offset) {
  constexpr size_t kChunk = 64 * 1024;
  size_t room = limit;
  for (;;) {
    const size_t used = out.size();
    size_t want = out.capacity() - used;
    if (want == 0) want = std::max(used, kChunk);
    if (room < want) want = room + 1;
    out.resize(used + want);
    const ssize_t n = offset ? ::pread(fd, out.data() + used, want, static_cast<off_t>(*offset))
                             : ::read(fd, out.data() + used, want);
    const int code = errno;
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    out.resize(used + std::min(got, room));
    if (n == 0) return {};
    if (n < 0) {
      if (code == EINTR) continue;
      errno = code;
      return fail_keeping_errno();
    }
    if (got > room) return fail(ErrorCode::TooLong, fmt::format("more than {} bytes", limit));
    room -= got;
    if (offset) *offset += got;
  }
}

}  // namespace

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status UniqueFd::close() {
  // Ownership is given up before the result is known, so the destructor does not close the same
  // number again after a failure.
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
      // Interrupted before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return fail_keeping_errno();
    }
    // Without this, a call that makes no progress would repeat forever.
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
    // Moves in step with the span: 100 bytes at offset 50, of which 30 are written, leave 70 to
    // write at 80.
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Status read_all(int fd, std::string& out, size_t limit) { return read_to_end(fd, out, limit, {}); }

Status read_all(int fd, std::vector<uint8_t>& out, size_t limit) {
  return read_to_end(fd, out, limit, {});
}

Status read_all_at(int fd, std::vector<uint8_t>& out, uint64_t offset, size_t limit) {
  return read_to_end(fd, out, limit, offset);
}

}  // namespace qc
