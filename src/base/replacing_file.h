// A file written under a temporary name in its target's folder and renamed over the target only
// once it is complete, so that a write that fails or is stopped half way leaves a file already
// there as it was, and no temporary file behind.
//
// A target that is a link is followed: the file it points to is replaced and the link stays. A
// target that exists but is not a regular file (a device such as /dev/stdout, a pipe) is written in
// place. The new file keeps the permission bits of the file it replaces.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "base/stop_signals.h"
#include "base/unique_fd.h"

namespace qc {

// ".NAME" followed by `suffix` in the target's folder, NAME being the target's name cut short where
// the whole would be too long for that folder's file system: a hidden name beside the target that
// fits wherever the target's own name does.
std::filesystem::path hidden_sibling(const std::filesystem::path& target, std::string_view suffix);

class ReplacingFile {
 public:
  // Errors are the system's own: "No such file or directory" for a missing folder, "Is a
  // directory" for a target that is a folder.
  static Result<ReplacingFile> create(const std::filesystem::path& target);

  // Whether create would succeed now, with its error when not: makes the temporary file and removes
  // it again. A target that is no regular file is not opened (a pipe would see its only writer go),
  // only tested for write permission.
  static Status probe(const std::filesystem::path& target);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Without a commit: the temporary file is closed and removed.
  ~ReplacingFile();

  // Open for writing until commit. REQUIRES: not committed.
  int fd() const { return fd_.get(); }

  // Closes the file and puts it in place of the target. After a failure nothing is left but the
  // old target. REQUIRES: called once.
  Status commit();

 private:
  ReplacingFile(UniqueFd fd, std::filesystem::path target, std::filesystem::path temp, RemoveOnStop guard)
      : fd_(std::move(fd)), target_(std::move(target)), temp_(std::move(temp)), guard_(std::move(guard)) {}
  void discard() noexcept;

  UniqueFd fd_;
  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty when written in place or once done
  RemoveOnStop guard_;
};

}  // namespace qc
