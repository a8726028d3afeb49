// A temporary directory owned by a scope.
//
// TempDir::create makes a new, uniquely named directory in the system's temporary folder; the
// destructor removes it with everything in it, ignoring errors. Move-only: exactly one owner removes
// the directory. A stop signal removes it too (see base/stop_signals.h).
#pragma once

#include <filesystem>

#include "base/error.h"
#include "base/stop_signals.h"

namespace qc {

class TempDir {
 public:
  static Result<TempDir> create();

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)), guard_(path_) {}
  void remove() noexcept;

  std::filesystem::path path_;  // empty once moved from
  RemoveOnStop guard_;
};

}  // namespace qc
