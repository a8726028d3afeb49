#include "input/zip_inflate.h"

#include <memory>
#include <new>

#include <libdeflate.h>

namespace qc {
namespace {

// Larger entries are streamed, so that a page is never held in memory with its compressed copy
// beside it at sizes where that matters; pages are a few MB.
constexpr uint64_t kMaxWholeEntryBytes = uint64_t{64} << 20;

constexpr zip_uint64_t kKnownFields = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                      ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct DecompressorFreer {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

bool fits(const zip_stat_t& info) {
  return (info.valid & kKnownFields) == kKnownFields && info.comp_method == ZIP_CM_DEFLATE &&
         info.encryption_method == ZIP_EM_NONE && info.size <= kMaxWholeEntryBytes &&
         info.comp_size <= kMaxWholeEntryBytes;
}

}  // namespace

std::optional<std::vector<uint8_t>> inflate_whole_entry(zip_t* archive, zip_uint64_t index,
                                                        const zip_stat_t& info) {
  if (!fits(info)) return std::nullopt;
  try {
    const std::unique_ptr<zip_file_t, EntryCloser> file(
        zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
    if (!file) return std::nullopt;
    std::vector<uint8_t> deflated(static_cast<size_t>(info.comp_size));
    // One byte more than the directory promises, to see that the data end where it says.
    uint8_t spare = 0;
    if (zip_fread(file.get(), deflated.data(), deflated.size()) !=
            static_cast<zip_int64_t>(deflated.size()) ||
        zip_fread(file.get(), &spare, 1) != 0) {
      return std::nullopt;
    }
    const std::unique_ptr<libdeflate_decompressor, DecompressorFreer> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
    size_t in_used = 0, out_size = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(decompressor.get(), deflated.data(), deflated.size(),
                                         bytes.data(), bytes.size(), &in_used, &out_size);
    if (result != LIBDEFLATE_SUCCESS || in_used != deflated.size() || out_size != bytes.size() ||
        libdeflate_crc32(0, bytes.data(), bytes.size()) != info.crc) {
      return std::nullopt;
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the streaming read needs far less
  }
}

}  // namespace qc
