/*
 * Ties the life of a directory made by mkdtemp to one owner. An empty path_ marks an object that
 * owns nothing: a move, a successful rename and a removal all leave that state, and remove()
 * returns at once on it. The registration in guard_ ends along with the ownership.
 */
#include "base/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace qc {
namespace {

// mkdtemp replaces the trailing X's with random characters and creates the directory atomically.
constexpr char kNameTemplate[] = ".tmpXXXXXX";

}  // namespace

Result<TempDir> TempDir::create() {
  std::error_code code;
  // An empty TMPDIR names no folder, and is taken as not set.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path base = tmpdir != nullptr && *tmpdir == '\0'
                                         ? std::filesystem::path(P_tmpdir)
                                         : std::filesystem::temp_directory_path(code);
  if (code) return fail(code);
  return create_from((base / kNameTemplate).native());
}

Result<TempDir> TempDir::create_from(std::string name_template) {
  // mkdtemp writes the chosen name over the X's in place, so the string then holds the real path.
  if (mkdtemp(name_template.data()) == nullptr) return fail_errno();
  return TempDir(std::filesystem::path(std::move(name_template)));
}

Status TempDir::rename_to(const std::filesystem::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail_errno();
  // After a failed rename this point is not reached, and the object still owns the directory.
  path_.clear();
  guard_.release();
  return {};
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::move(other.path_)), guard_(std::move(other.guard_)) {
  other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The directory held so far goes first; once path_ is overwritten nothing would remove it.
    remove();
    path_ = std::move(other.path_);
    guard_ = std::move(other.guard_);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
  // Released last, so a stop signal during the removal still finds the path registered.
  guard_.release();
}

}  // namespace qc
