#include "input/zip_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "input/zip_inflate.h"

namespace fs = std::filesystem;

namespace qc {
namespace {

struct ZipImageEntry {
  zip_uint64_t index = 0;  // position in the archive's directory
  std::string name;        // as the ZIP reader decodes it, folder parts included
};

constexpr size_t kCopyChunk = 256 * 1024;
constexpr std::string_view kMacResourceFolder = "__MACOSX";

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

std::unexpected<Error> fail_zip(zip_error_t* error) {
  std::string message = zip_error_strerror(error);
  zip_error_fini(error);
  return fail(std::move(message));
}

Result<ArchivePtr> open_archive(const fs::path& input) {
  // Opened without blocking, so that a named pipe given as the archive is refused, not waited on.
  Result<RegularFile> file = open_regular_file(input);
  if (!file && file.error().code() == ErrorCode::NotRegularFile)
    return fail("{} is not a regular file", display_path(input));
  if (!file) return std::unexpected(std::move(file).error());
  UniqueFd& fd = file->fd;
  int code = 0;
  zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return with_context(Result<ArchivePtr>(fail_zip(&error)), "opening zip/cbz");
  }
  (void)fd.release();  // zip_fdopen keeps the descriptor only when it succeeds
  return ArchivePtr(archive);
}

bool is_folder_entry(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool is_hidden_entry(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return !last.empty() && last.front() == '.';
}

// Copies the entry's data into target; false, with the copying stopped, when it grows past limit.
// The count is of the bytes the ZIP reader hands out, whatever the entry's header claims.
Result<bool> copy_entry(zip_file_t* entry, int target, uint64_t limit) {
  std::vector<char> buffer(kCopyChunk);
  uint64_t copied = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return fail(zip_file_strerror(entry));
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    if (copied > limit) return false;
    QC_TRY(write_all(target, std::string_view(buffer.data(), static_cast<size_t>(n))));
  }
  return true;
}

void warn_skipped(const Progress& progress, const ZipImageEntry& entry, std::string_view reason) {
  progress.warn(fmt::format("skipping unreadable page {}: {}", to_valid_utf8(entry.name), reason));
}

// Writes the entry's page file and returns its path; nothing, after a warning, when the ZIP reader
// cannot open the entry or it is larger than any page may be. Such an entry is refused from its header before anything is
// written, and stopped when it inflates past the limit all the same.
Result<std::optional<fs::path>> write_page(zip_t* archive, const ZipImageEntry& entry,
                                           size_t position, const fs::path& temp_dir,
                                           uint64_t limit, const Progress& progress) {
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(archive, entry.index, 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE) != 0 &&
      info.size > limit) {
    warn_skipped(progress, entry,
                 fmt::format("uncompressed size of {} bytes is over the limit of {} bytes for a page",
                             info.size, limit));
    return std::optional<fs::path>{};
  }
  const std::string extension = lower_extension(entry.name).value_or("");
  fs::path target = temp_dir / fmt::format("{:05}.{}", position, extension);
  if (std::optional<std::vector<uint8_t>> bytes = inflate_whole_entry(archive, entry.index, info)) {
    QC_TRY(write_whole_file(target, *bytes));
    return std::optional<fs::path>{std::move(target)};
  }
  EntryPtr file(zip_fopen_index(archive, entry.index, 0));
  if (!file) {
    // Locked with a password, or packed by a method the reader lacks (Deflate64, LZMA, PPMd).
    const int code = zip_error_code_zip(zip_get_error(archive));
    const bool locked = code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD;
    warn_skipped(progress, entry, locked ? "the entry needs a password" : zip_strerror(archive));
    return std::optional<fs::path>{};
  }
  QC_ASSIGN_OR_RETURN(UniqueFd out, create_truncated(target));
  QC_ASSIGN_OR_RETURN(const bool whole, copy_entry(file.get(), out.get(), limit));
  QC_TRY(out.close());
  if (!whole) {
    std::error_code ignored;
    fs::remove(target, ignored);
    warn_skipped(progress, entry,
                 fmt::format("uncompressed data grows past the limit of {} bytes for a page", limit));
    return std::optional<fs::path>{};
  }
  return std::optional<fs::path>{std::move(target)};
}

// The entry at index when its name is a page image's: not a folder, not under "__MACOSX", not
// hidden (its last name part does not start with "."), with an image extension. Whether the ZIP
// reader can read it is found out when it is written.
std::optional<ZipImageEntry> zip_image_entry(zip_t* archive, zip_uint64_t index) {
  const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (raw_name == nullptr) return std::nullopt;
  std::string name = raw_name;
  if (is_folder_entry(name) || name.starts_with(kMacResourceFolder) || is_hidden_entry(name) ||
      !is_image_path(fs::path(name))) {
    return std::nullopt;
  }
  return ZipImageEntry{index, std::move(name)};
}

}  // namespace

Result<PageList> extract_zip(const fs::path& input, const fs::path& temp_dir,
                             const Progress& progress, uint64_t max_entry_bytes) {
  QC_ASSIGN_OR_RETURN(ArchivePtr archive, open_archive(input));
  std::vector<ZipImageEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (auto entry = zip_image_entry(archive.get(), static_cast<zip_uint64_t>(i))) {
      entries.push_back(std::move(*entry));
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return natural_compare(a.name, b.name) < 0;
  });
  if (entries.empty()) return fail("no images inside {}", display_path(input));
  to_bar(progress, entries.size());
  PageList pages;
  pages.reserve(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    QC_ASSIGN_OR_RETURN(std::optional<fs::path> page,
                        write_page(archive.get(), entries[k], k, temp_dir, max_entry_bytes, progress));
    if (page) pages.push_back(std::move(*page));
    progress.inc();
  }
  return pages;
}

}  // namespace qc
