// File descriptors: one owner type and the loops that read or write all of a buffer.
//
// Every function here retries a call that a signal interrupted and reports other failures with the
// system's own message. After a failed read or write errno is left as the failing call set it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace qc {

// Owns a descriptor and closes it when it goes away; -1 owns nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it from now on.
  int release() { return std::exchange(fd_, -1); }
  // Closes it without a word about failure.
  void reset() noexcept;
  // Closes it and says whether that failed (a write-back error can show only here).
  Status close();

 private:
  int fd_ = -1;
};

// Opens path for writing, creating it or emptying the file already there; close-on-exec.
Result<UniqueFd> create_truncated(const std::filesystem::path& path);

// Writes all of bytes. After a failure part of them may have been written.
Status write_all(int fd, std::span<const uint8_t> bytes);
Status write_all(int fd, std::string_view bytes);

// Writes all of bytes at offset, leaving the file position alone.
Status write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset);

// Reads to the end of the stream, appending to out. After a failed read, what was read so far stays
// in out. A stream that goes on past `limit` bytes in all fails with ErrorCode::TooLong, out then
// holding the first `limit` bytes. Room reserved in out is read into in one go.
Status read_all(int fd, std::string& out, size_t limit = SIZE_MAX);
Status read_all(int fd, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);

// As read_all, from `offset` of a file on, leaving the file position alone.
Status read_all_at(int fd, std::vector<uint8_t>& out, uint64_t offset, size_t limit = SIZE_MAX);

}  // namespace qc
