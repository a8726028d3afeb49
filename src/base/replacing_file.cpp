/*
 * Writes new content to a hidden file beside the target and renames it over the target at commit.
 * create follows a link, opens a device or pipe in place, and otherwise makes the hidden file,
 * whose name a RemoveOnStop guard keeps registered for removal on a stop signal. An empty temp_
 * tells commit and discard that there is nothing to rename or unlink.
 */
#include "base/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace qc {
namespace {

constexpr int kNameTries = 100;

// The file a link leads to; the path itself when it is no link or leads nowhere.
std::filesystem::path followed(const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) return target;
  std::filesystem::path real = std::filesystem::canonical(target, ec);
  // For a link that leads nowhere canonical fails, and the link's own path becomes the target.
  return ec ? target : real;
}

// The longest file name the folder's file system takes.
size_t longest_name(const std::filesystem::path& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : size_t{NAME_MAX};
}

// `name` cut to at most `length` bytes, never inside a UTF-8 sequence.
std::string_view cut_name(std::string_view name, size_t length) {
  // name[length] is the first byte left out; while it continues a sequence, the cut moves back.
  // "aé" is the bytes 61 C3 A9: cut to 2 it would split the é, so the result is "a".
  if (name.size() <= length) return name;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return name.substr(0, length);
}

// A hidden name next to the target, unlikely to meet another: ".NAME.RANDOM.part".
std::filesystem::path temporary_name(const std::filesystem::path& target, std::mt19937_64& random) {
  return hidden_sibling(target, fmt::format(".{:012x}.part", random() & 0xFFFFFFFFFFFFull));
}

}  // namespace

std::filesystem::path hidden_sibling(const std::filesystem::path& target, std::string_view suffix) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const size_t longest = longest_name(folder);
  // The 1 is for the leading dot. With a limit of 255 and the 18 bytes of a temporary name's
  // suffix, 236 bytes of the name remain: 1 + 236 + 18 = 255.
  const size_t room = longest > suffix.size() + 1 ? longest - suffix.size() - 1 : 0;
  return folder / fmt::format(".{}{}", cut_name(target.filename().native(), room), suffix);
}

Result<ReplacingFile> ReplacingFile::create(const std::filesystem::path& path) {
  const std::filesystem::path target = followed(path);
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return fail_errno(EISDIR);
  if (exists && !S_ISREG(info.st_mode)) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.valid()) return fail_errno();
    // With an empty temporary path, commit just closes the descriptor.
    return ReplacingFile(std::move(fd), target, {}, {});
  }

  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::filesystem::path temp = temporary_name(target, random);
    RemoveOnStop guard(temp);  // before the file exists, so that no moment leaves it unguarded
    // O_EXCL makes a name already in use fail with EEXIST, which leads to another name, instead of
    // opening that file.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return fail_errno();
    }
    if (exists) (void)::fchmod(fd.get(), info.st_mode & 07777);
    return ReplacingFile(std::move(fd), target, std::move(temp), std::move(guard));
  }
  return fail_errno(EEXIST);
}

Status ReplacingFile::probe(const std::filesystem::path& path) {
  const std::filesystem::path target = followed(path);
  struct stat info {};
  // A folder is left to create, which reports it as EISDIR.
  if (::stat(target.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
    return ::access(target.c_str(), W_OK) == 0 ? Status{} : fail_errno();
  QC_TRY(create(path));  // the temporary file goes with the result
  return {};
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      guard_(std::move(other.guard_)) {
  // A moved-from path has an unspecified value. Were it still set, the destructor of other would
  // unlink the file that now belongs to this object.
  other.temp_.clear();
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() noexcept {
  fd_.reset();
  // Unlinked before the guard is released, so a stop signal in between still finds the name
  // registered. Clearing temp_ makes a second call harmless, such as the destructor's after a
  // failed commit.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  guard_.release();
}

Status ReplacingFile::commit() {
  // Closed before the rename, since some write errors show up only at close; the target is then
  // still untouched.
  if (Status closed = fd_.close(); !closed) {
    discard();
    return closed;
  }
  if (!temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    // Taken before discard, whose own system calls may change errno.
    auto error = fail_errno();
    discard();
    return error;
  }
  temp_.clear();
  guard_.release();
  return {};
}

}  // namespace qc
