#include "output/archive_writers.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/replacing_file.h"
#include "base/temp_dir.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace qc {
namespace {

// MS-DOS date word of 1980-01-01, the earliest the format holds; the time word is midnight.
// Every entry of every run carries it, so equal pages give byte-identical archives.
constexpr zip_uint16_t kDosDate1980 = 0x0021;
constexpr zip_uint16_t kDosMidnight = 0;
// A regular file, rw-r--r--, as Unix external attributes.
constexpr zip_uint32_t kRegularFile0644 = 0100644u << 16;
constexpr const char* kArchiveComment = "quillcut";

// A libzip source that writes straight into a new, empty file of ours (libzip's own file source
// would make a temporary file of its own). The archive starts empty, so the reading side has
// nothing to offer.
//
// libzip hands over its bytes in chunks of a few kilobytes and seeks back to finish each entry's
// header; a buffer of its own collects them into large writes at known offsets, so positions and
// seeks cost no system call.
struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  ~ZipError() { zip_error_fini(&error); }
};

constexpr size_t kWriteBufferSize = 1 << 20;

struct DirectFile {
  int fd;
  ZipError status;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kWriteBufferSize);
  uint64_t buffer_offset = 0;  // where buffer[0] goes in the file
  size_t buffered = 0;
  uint64_t position = 0;  // of the next byte written
  uint64_t size = 0;      // of the file once the buffer is written out
  zip_error_t* error() { return &status.error; }

  bool flush() {
    if (buffered > 0 && !write_all_at(fd, {buffer.data(), buffered}, buffer_offset)) return false;
    buffered = 0;
    return true;
  }

  bool write(const uint8_t* data, size_t length) {
    if (length >= kWriteBufferSize) {
      if (!flush() || !write_all_at(fd, {data, length}, position)) return false;
    } else {
      const bool fits = position >= buffer_offset && position <= buffer_offset + buffered &&
                        position + length <= buffer_offset + kWriteBufferSize;
      if (buffered > 0 && !fits && !flush()) return false;
      if (buffered == 0) buffer_offset = position;
      const size_t at = static_cast<size_t>(position - buffer_offset);
      std::memcpy(buffer.data() + at, data, length);
      buffered = std::max(buffered, at + length);
    }
    position += length;
    size = std::max(size, position);
    return true;
  }
};

zip_int64_t report_errno(DirectFile& file, int zip_code) {
  zip_error_set(file.error(), zip_code, errno);
  return -1;
}

zip_int64_t seek_write(DirectFile& file, void* data, zip_uint64_t length) {
  const zip_int64_t target =
      zip_source_seek_compute_offset(file.position, file.size, data, length, file.error());
  if (target < 0) return -1;
  file.position = static_cast<uint64_t>(target);
  return 0;
}

zip_int64_t direct_file_command(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
  DirectFile& file = *static_cast<DirectFile*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      // An empty file: with ZIP_TRUNCATE libzip starts a new archive without reading anything.
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, file.error());
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = 0;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(file.error(), data, length);
    case ZIP_SOURCE_WRITE:
      if (!file.write(static_cast<const uint8_t*>(data), length)) return report_errno(file, ZIP_ER_WRITE);
      return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE:
      return seek_write(file, data, length);
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(file.position);
    case ZIP_SOURCE_COMMIT_WRITE:
      return file.flush() ? 0 : report_errno(file, ZIP_ER_WRITE);
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:  // the caller removes the file
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      zip_error_set(file.error(), ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::unexpected<Error> fail_zip(zip_error_t* error) { return fail(zip_error_strerror(error)); }

// Frees an archive that was not closed.
struct ArchiveGuard {
  zip_t* archive;
  ~ArchiveGuard() {
    if (archive != nullptr) zip_discard(archive);
  }
};

Status add_page(zip_t* archive, size_t position, const std::vector<uint8_t>& jpeg) {
  zip_source_t* source = zip_source_buffer(archive, jpeg.data(), jpeg.size(), 0);
  if (source == nullptr) return fail_zip(zip_get_error(archive));
  const std::string name = page_file_name(position);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
  if (index < 0) {
    zip_source_free(source);
    return fail_zip(zip_get_error(archive));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, entry, ZIP_CM_STORE, 0) != 0 ||
      zip_file_set_dostime(archive, entry, kDosMidnight, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0) {
    return fail_zip(zip_get_error(archive));
  }
  return {};
}

// libzip writes nothing for an archive without entries, so the empty archive (its end record with
// the comment) is written by hand.
Status write_empty_archive(int fd) {
  constexpr size_t kEndRecordSize = 22;
  std::array<uint8_t, kEndRecordSize> record{0x50, 0x4b, 0x05, 0x06};
  const size_t comment_size = std::char_traits<char>::length(kArchiveComment);
  record[20] = static_cast<uint8_t>(comment_size);
  QC_TRY(write_all(fd, record));
  return write_all(fd, std::string_view(kArchiveComment, comment_size));
}

Status write_archive(int fd, std::span<const std::vector<uint8_t>> pages) {
  DirectFile file{fd, {}};
  ZipError open_error;
  zip_source_t* source = zip_source_function_create(direct_file_command, &file, &open_error.error);
  if (source == nullptr) return fail_zip(&open_error.error);
  ArchiveGuard guard{zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &open_error.error)};
  if (guard.archive == nullptr) {
    zip_source_free(source);
    return fail_zip(&open_error.error);
  }
  for (size_t i = 0; i < pages.size(); ++i) QC_TRY(add_page(guard.archive, i + 1, pages[i]));
  if (zip_set_archive_comment(guard.archive, kArchiveComment,
                              std::char_traits<char>::length(kArchiveComment)) != 0 ||
      zip_close(guard.archive) != 0) {
    return fail_zip(zip_get_error(guard.archive));
  }
  guard.archive = nullptr;
  return {};
}

// ---- image folder ----

// mkdtemp templates of the folder the pages are written into first.
constexpr const char* kStagingName = ".quillcut-XXXXXX";
constexpr const char* kStagingSuffix = ".XXXXXX";

// Page files beyond `count` are an earlier, longer run's, and would read as part of this one.
Status remove_earlier_pages(const std::filesystem::path& folder, size_t count) {
  std::error_code error;
  const std::vector<std::filesystem::path> files = page_files_in(folder, error);
  if (error) return fail(error);
  for (const auto& path : files) {
    if (*page_file_position(path.filename().native()) <= count) continue;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail_errno();
  }
  return {};
}

// Moves the staged pages over their names in `folder`. A name taken by a folder would stop the
// renames half way, so every name is looked at before the first page moves.
Status move_pages_in(const std::filesystem::path& staging, const std::filesystem::path& folder,
                     size_t count) {
  for (size_t i = 0; i < count; ++i) {
    struct stat info {};
    if (::lstat((folder / page_file_name(i + 1)).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      return fail_errno(EISDIR);
  }
  for (size_t i = 0; i < count; ++i) {
    const std::string name = page_file_name(i + 1);
    if (::rename((staging / name).c_str(), (folder / name).c_str()) != 0) return fail_errno();
  }
  return remove_earlier_pages(folder, count);
}

}  // namespace

std::string page_file_name(size_t position) { return fmt::format("{:05}.jpg", position); }

std::optional<uint64_t> page_file_position(const std::string& name) {
  constexpr std::string_view kExtension = ".jpg";
  if (!name.ends_with(kExtension)) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(0, name.size() - kExtension.size());
  const std::optional<uint64_t> position = parse_decimal(digits);
  if (!position || page_file_name(*position) != name) return std::nullopt;
  return position;
}

std::vector<std::filesystem::path> page_files_in(const std::filesystem::path& folder,
                                                 std::error_code& error) {
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (page_file_position(it->path().filename().native())) files.push_back(it->path());
  }
  if (error) files.clear();
  return files;
}

Status write_cbz(const std::filesystem::path& path, std::span<const std::vector<uint8_t>> pages) {
  QC_ASSIGN_OR_RETURN(ReplacingFile file, ReplacingFile::create(path));
  QC_TRY(pages.empty() ? write_empty_archive(file.fd()) : write_archive(file.fd(), pages));
  return file.commit();
}

Status write_image_folder(const std::filesystem::path& folder,
                          std::span<const std::vector<uint8_t>> pages) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  const bool exists = std::filesystem::exists(status);
  if (exists && !std::filesystem::is_directory(status)) return fail_errno(ENOTDIR);
  // Inside an existing folder, or beside a new one: either way on the folder's own file system, so
  // that the pages move into place by renaming.
  std::filesystem::path staging_template;
  if (exists) {
    staging_template = folder / kStagingName;
  } else {
    const std::filesystem::path parent = folder.parent_path();
    std::error_code made;  // `error` still holds why the folder itself was not found
    if (!parent.empty()) std::filesystem::create_directories(parent, made);
    if (made) return fail(made);
    staging_template = hidden_sibling(folder, kStagingSuffix);
  }
  QC_ASSIGN_OR_RETURN(TempDir staging, TempDir::create_from(staging_template.native()));
  for (size_t i = 0; i < pages.size(); ++i) {
    QC_TRY(write_whole_file(staging.path() / page_file_name(i + 1), pages[i]));
  }
  if (!exists) return staging.rename_to(folder);
  return move_pages_in(staging.path(), folder, pages.size());
}

}  // namespace qc
