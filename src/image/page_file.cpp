#include "image/page_file.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include <webp/decode.h>

#include "base/files.h"
#include "base/page_limits.h"
#include "base/unique_fd.h"

namespace qc {
namespace {

// Every header this file reads starts within this many bytes, but for JPEG markers and TIFF
// directories, which are read where they lie.
constexpr size_t kHeadBytes = 64 * 1024;

// Above this size a file must show a known header claiming enough pixels before it is read whole.
// Below it, reading costs little and the decoder gives its own exact message.
constexpr uint64_t kUncheckedBytes = uint64_t{64} << 20;
// The most bytes one pixel can take in any layout the decoders read (four 16-bit samples) twice
// over, for metadata, thumbnails and padding.
constexpr uint64_t kMaxBytesPerPixel = 16;

// Up to `size` bytes from `offset`; fewer at the end of the file or on a read error.
std::vector<uint8_t> read_at(int fd, uint64_t offset, size_t size) {
  std::vector<uint8_t> bytes;
  (void)read_all_at(fd, bytes, offset, size);  // what was read stays, whatever the failure
  return bytes;
}

bool has(std::span<const uint8_t> b, std::string_view magic, size_t at = 0) {
  return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

uint32_t be16(std::span<const uint8_t> b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }
uint32_t be32(std::span<const uint8_t> b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
uint32_t le16(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t le32(std::span<const uint8_t> b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::optional<ImageSize> jpeg_size(int fd) {
  constexpr size_t kMostSegments = 4096;
  uint64_t at = 2;
  for (size_t k = 0; k < kMostSegments; ++k) {
    const std::vector<uint8_t> m = read_at(fd, at, 9);
    if (m.size() < 2 || m[0] != 0xFF) return std::nullopt;
    const uint8_t marker = m[1];
    if (marker == 0xFF) {  // fill byte
      at += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length field
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9 || m.size() < 4) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (frame) {
      if (m.size() < 9) return std::nullopt;
      return ImageSize{be16(m, 7), be16(m, 5)};
    }
    at += 2 + be16(m, 2);
  }
  return std::nullopt;
}

std::optional<ImageSize> tiff_size(int fd, std::span<const uint8_t> head) {
  constexpr uint32_t kWidthTag = 256, kHeightTag = 257, kShort = 3, kLong = 4, kMostEntries = 4096;
  if (head.size() < 8 || !(has(head, "II*\0") || has(head, std::string_view("MM\0*", 4))))
    return std::nullopt;
  const bool little = head[0] == 'I';
  const auto u16 = [&](std::span<const uint8_t> b, size_t at) { return little ? le16(b, at) : be16(b, at); };
  const auto u32 = [&](std::span<const uint8_t> b, size_t at) { return little ? le32(b, at) : be32(b, at); };
  const uint64_t directory = u32(head, 4);
  const std::vector<uint8_t> count_bytes = read_at(fd, directory, 2);
  if (count_bytes.size() < 2) return std::nullopt;
  const uint32_t count = std::min(u16(count_bytes, 0), kMostEntries);
  const std::vector<uint8_t> entries = read_at(fd, directory + 2, size_t{count} * 12);
  ImageSize size;
  for (size_t at = 0; at + 12 <= entries.size(); at += 12) {
    const uint32_t tag = u16(entries, at), type = u16(entries, at + 2);
    if (tag != kWidthTag && tag != kHeightTag) continue;
    if (type != kShort && type != kLong) return std::nullopt;
    const uint32_t value = type == kShort ? u16(entries, at + 8) : u32(entries, at + 8);
    (tag == kWidthTag ? size.width : size.height) = value;
  }
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

std::optional<ImageSize> bmp_size(std::span<const uint8_t> b) {
  if (b.size() < 26) return std::nullopt;
  if (le32(b, 14) == 12) return ImageSize{le16(b, 18), le16(b, 20)};
  const auto height = static_cast<int32_t>(le32(b, 22));
  // A negative height marks a top-down BMP. The magnitude is taken in unsigned arithmetic, whose
  // wrap-around gives 2^31 for INT32_MIN, where negating the int would overflow.
  const uint32_t magnitude =
      height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
  return ImageSize{le32(b, 18), magnitude};
}

std::optional<ImageSize> header_size(int fd, std::span<const uint8_t> head) {
  using namespace std::string_view_literals;
  if (has(head, "\xFF\xD8\xFF"sv)) return jpeg_size(fd);
  if (has(head, "\x89PNG\r\n\x1A\n"sv) && has(head, "IHDR"sv, 12) && head.size() >= 24)
    return ImageSize{be32(head, 16), be32(head, 20)};
  if ((has(head, "GIF87a"sv) || has(head, "GIF89a"sv)) && head.size() >= 10)
    return ImageSize{le16(head, 6), le16(head, 8)};
  if (has(head, "BM"sv)) return bmp_size(head);
  if (has(head, "RIFF"sv) && has(head, "WEBP"sv, 8)) {
    int width = 0, height = 0;
    if (!WebPGetInfo(head.data(), head.size(), &width, &height)) return std::nullopt;
    return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  }
  return tiff_size(fd, head);
}

bool is_tiff(std::span<const uint8_t> head) {
  using namespace std::string_view_literals;
  return has(head, "II*\0"sv) || has(head, "MM\0*"sv) || has(head, "II+\0"sv) || has(head, "MM\0+"sv);
}

// A large file must be an image whose header accounts for its size. TIFF files may hold many pages
// of which only the first is read, so only the overall limit bounds them.
Status check_large_file(int fd, uint64_t file_size) {
  const std::vector<uint8_t> head = read_at(fd, 0, kHeadBytes);
  const std::optional<ImageSize> size = header_size(fd, head);
  if (!size) {
    if (is_tiff(head)) return {};
    return fail("unrecognised image format");
  }
  if (is_tiff(head)) return {};
  const uint64_t pixels = uint64_t{size->width} * size->height;
  if (file_size > pixels * kMaxBytesPerPixel + kUncheckedBytes)
    return fail("file of {} bytes is too large for an image of {}x{} pixels", file_size, size->width,
                size->height);
  return {};
}

}  // namespace

std::optional<ImageSize> read_image_size(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  const std::vector<uint8_t> head = read_at(file->fd.get(), 0, kHeadBytes);
  std::optional<ImageSize> size = header_size(file->fd.get(), head);
  if (size && (size->width == 0 || size->height == 0)) return std::nullopt;
  return size;
}

Result<std::vector<uint8_t>> read_page_file_bytes(const std::filesystem::path& path) {
  QC_ASSIGN_OR_RETURN(RegularFile file, open_regular_file(path));
  const uint64_t file_size = file.size;
  const UniqueFd& fd = file.fd;
  if (file_size > kMaxPageFileBytes)
    return fail("file of {} bytes is larger than any page image", file_size);
  if (file_size > kUncheckedBytes) QC_TRY(check_large_file(fd.get(), file_size));
  // The file may still grow while it is read; the limit holds for what is read too.
  std::vector<uint8_t> bytes;
  bytes.reserve(file_size > 0 ? static_cast<size_t>(file_size) + 1 : 4096);
  Status read = read_all(fd.get(), bytes, kMaxPageFileBytes);
  if (!read && read.error().code() == ErrorCode::TooLong)
    return fail("file is larger than any page image");
  if (!read) return std::unexpected(std::move(read).error());
  return bytes;
}

}  // namespace qc
