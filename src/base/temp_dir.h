// A temporary directory owned by a scope.
//
// TempDir::create makes a new, uniquely named directory in the system's temporary folder, and
// create_from one wherever its name template says; the destructor removes it with everything in it,
// ignoring errors, unless rename_to moved it into place. Move-only: exactly one owner removes the
// directory. A stop signal removes it too (see base/stop_signals.h).
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/stop_signals.h"

namespace qc {

class TempDir {
 public:
  static Result<TempDir> create();
  // `name_template` is the new directory's path with "XXXXXX" at its end, for mkdtemp to fill in.
  static Result<TempDir> create_from(std::string name_template);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

  // Renames the directory to `target` (on the same file system) and gives it up: it stays there.
  Status rename_to(const std::filesystem::path& target);

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)), guard_(path_) {}
  void remove() noexcept;

  std::filesystem::path path_;  // empty once moved from
  RemoveOnStop guard_;
};

}  // namespace qc
