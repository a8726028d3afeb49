#include "image/plain_png.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include <libdeflate.h>

namespace qc {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1A\n";
// libpng's default limit on either side of an image; a larger one it refuses.
constexpr uint32_t kMaxSide = 1000000;
// The largest chunk length PNG allows.
constexpr uint32_t kMaxChunk = 0x7FFFFFFF;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct Chunk {
  std::string_view type;
  std::span<const uint8_t> data;
};

// Walks the chunks, checking each one's length and checksum as it goes.
class ChunkReader {
 public:
  explicit ChunkReader(std::span<const uint8_t> bytes) : bytes_(bytes), at_(kSignature.size()) {}

  // The next intact chunk, or nothing at the end of the data or at a damaged chunk.
  std::optional<Chunk> next() {
    if (bytes_.size() - at_ < 12) return std::nullopt;
    const uint8_t* head = bytes_.data() + at_;
    const uint32_t length = be32(head);
    if (length > kMaxChunk || bytes_.size() - at_ - 12 < length) return std::nullopt;
    const uint32_t crc = be32(head + 8 + length);
    if (libdeflate_crc32(0, head + 4, size_t{length} + 4) != crc) return std::nullopt;
    at_ += size_t{length} + 12;
    return Chunk{{reinterpret_cast<const char*>(head + 4), 4}, {head + 8, length}};
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
};

bool critical(std::string_view type) { return (type[0] & 0x20) == 0; }

struct Header {
  uint32_t width = 0, height = 0;
  PixelLayout layout = PixelLayout::Rgb;
};

std::optional<Header> plain_header(const Chunk& chunk) {
  if (chunk.type != "IHDR" || chunk.data.size() != 13) return std::nullopt;
  const uint8_t* d = chunk.data.data();
  const uint32_t width = be32(d), height = be32(d + 4);
  const uint8_t depth = d[8], colour = d[9], compression = d[10], filter = d[11], interlace = d[12];
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || depth != 8 ||
      compression != 0 || filter != 0 || interlace != 0) {
    return std::nullopt;
  }
  switch (colour) {
    case 0:
      return Header{width, height, PixelLayout::Grey};
    case 2:
      return Header{width, height, PixelLayout::Rgb};
    case 4:
      return Header{width, height, PixelLayout::GreyAlpha};
    case 6:
      return Header{width, height, PixelLayout::Rgba};
    default:
      return std::nullopt;
  }
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter into `out`; `up` is the row above, already unfiltered, or null for the
// first row. `out` may lie over `in` up to the same point or below it, never above. False for a
// filter type that PNG does not define.
bool unfilter_row(uint8_t type, const uint8_t* in, const uint8_t* up, uint8_t* out, size_t size,
                  size_t bpp) {
  switch (type) {
    case 0:
      std::memmove(out, in, size);
      return true;
    case 1:
      for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(in[i] + (i >= bpp ? out[i - bpp] : 0));
      return true;
    case 2:
      for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(in[i] + (up ? up[i] : 0));
      return true;
    case 3:
      for (size_t i = 0; i < size; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0, above = up ? up[i] : 0;
        out[i] = static_cast<uint8_t>(in[i] + ((left + above) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < size; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0, above = up ? up[i] : 0;
        const int corner = i >= bpp && up ? up[i - bpp] : 0;
        out[i] = static_cast<uint8_t>(in[i] + paeth(left, above, corner));
      }
      return true;
    default:
      return false;
  }
}

struct DecompressorFreer {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

std::optional<Image> decode(std::span<const uint8_t> bytes,
                            const std::function<bool(uint32_t, uint32_t)>& admit) {
  if (bytes.size() < kSignature.size() ||
      std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) {
    return std::nullopt;
  }
  ChunkReader chunks(bytes);
  std::optional<Chunk> chunk = chunks.next();
  if (!chunk) return std::nullopt;
  const std::optional<Header> header = plain_header(*chunk);
  if (!header || !admit(header->width, header->height)) return std::nullopt;
  // Up to the image data, only chunks that change no pixel here.
  while ((chunk = chunks.next()) && chunk->type != "IDAT") {
    if (critical(chunk->type) || chunk->type == "tRNS") return std::nullopt;
  }
  // The image data: one run of IDAT chunks, joined when there are several.
  std::span<const uint8_t> deflated;
  std::vector<uint8_t> joined;
  for (; chunk && chunk->type == "IDAT"; chunk = chunks.next()) {
    if (deflated.empty() && joined.empty()) {
      deflated = chunk->data;
      continue;
    }
    if (joined.empty()) joined.assign(deflated.begin(), deflated.end());
    joined.insert(joined.end(), chunk->data.begin(), chunk->data.end());
    deflated = joined;
  }
  if (deflated.empty()) return std::nullopt;

  // The rows are inflated into the image's own buffer, a filter byte before each, and unfiltered in
  // place from the top: row y moves y + 1 bytes towards the start, so every byte is read before
  // anything is written over it, and the row above is already in its final place.
  Image image{header->width, header->height, header->layout, {}};
  const size_t stride = image.stride();
  image.pixels.resize((stride + 1) * header->height);
  const std::unique_ptr<libdeflate_decompressor, DecompressorFreer> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  size_t in_used = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.get(), deflated.data(), deflated.size(),
                                    image.pixels.data(), image.pixels.size(), &in_used,
                                    nullptr) != LIBDEFLATE_SUCCESS ||
      in_used != deflated.size()) {
    return std::nullopt;
  }
  const size_t bpp = image.channels();
  for (uint32_t y = 0; y < header->height; ++y) {
    const uint8_t* in = image.pixels.data() + (stride + 1) * y;
    if (!unfilter_row(in[0], in + 1, y > 0 ? image.row(y - 1) : nullptr, image.row(y), stride,
                      bpp)) {
      return std::nullopt;
    }
  }
  image.pixels.resize(stride * header->height);
  return image;
}

}  // namespace

std::optional<Image> decode_plain_png(std::span<const uint8_t> bytes,
                                      const std::function<bool(uint32_t, uint32_t)>& admit) {
  try {
    return decode(bytes, admit);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // libpng, row by row, needs less
  }
}

}  // namespace qc
