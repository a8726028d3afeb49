// The codes: a pair (n, v) with n > 0 is a run of n pixels of colour v (8 bits), or of the two
// colours in v's nibbles taken in turn (4 bits). A pair (0, c) is an escape: c = 0 ends the row,
// 1 ends the picture, 2 moves right and up by the next two bytes, and c >= 3 gives c colours
// literally, padded to an even number of bytes. Rows run bottom to top unless the height is
// negative. Every code takes at least two bytes and writes at most 255 pixels, so the work is
// bounded by the file's size.
#include "image/bmp_rle.h"

#include <algorithm>

namespace qc {
namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kRle8 = 1, kRle4 = 2;

uint32_t le16(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t le32(std::span<const uint8_t> b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

bool known_info_header(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

}  // namespace

bool is_rle_bmp(std::span<const uint8_t> b) {
  if (b.size() < kFileHeader + 20 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t compression = le32(b, 30);
  return known_info_header(le32(b, 14)) && (compression == kRle8 || compression == kRle4);
}

Result<RleBmpHeader> read_rle_bmp_header(std::span<const uint8_t> b) {
  if (!is_rle_bmp(b)) return fail("not a run-length coded BMP");
  const uint32_t info_size = le32(b, 14);
  if (b.size() < kFileHeader + info_size) return fail("truncated BMP");
  RleBmpHeader h;
  const auto width = static_cast<int32_t>(le32(b, 18));
  const auto height = static_cast<int64_t>(static_cast<int32_t>(le32(b, 22)));
  h.bits = le16(b, 28);
  const uint32_t compression = le32(b, 30);
  if ((compression == kRle8 && h.bits != 8) || (compression == kRle4 && h.bits != 4))
    return fail("corrupt BMP: {} bits a pixel with run-length coding", h.bits);
  if (width <= 0 || height == 0) return fail("image has no pixels");
  h.width = static_cast<uint32_t>(width);
  h.height = static_cast<uint32_t>(height < 0 ? -height : height);
  h.top_down = height < 0;
  const uint32_t most_colours = 1u << h.bits;
  const uint32_t colours = le32(b, 46);
  h.palette_size = colours == 0 || colours > most_colours ? most_colours : colours;
  h.palette_offset = kFileHeader + info_size;
  h.data_offset = le32(b, 10);
  if (b.size() < h.palette_offset + size_t{h.palette_size} * 4 || h.data_offset >= b.size())
    return fail("truncated BMP");
  return h;
}

Result<Image> decode_rle_bmp(std::span<const uint8_t> b, const RleBmpHeader& h) {
  const std::span<const uint8_t> palette = b.subspan(h.palette_offset, size_t{h.palette_size} * 4);
  Image image = unfilled_image(h.width, h.height, PixelLayout::Rgb);
  const auto set = [&](uint8_t* out, uint32_t index) {
    const uint8_t* bgr = palette.data() + size_t{index} * 4;
    out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
  };
  for (size_t i = 0; i < image.pixels.size(); i += 3) set(&image.pixels[i], 0);
  uint64_t x = 0, y = 0;  // y counts rows in file order; both stop mattering once past the picture
  // Draws pixel i of a code from `byte`; false for a colour outside the table.
  const auto draw = [&](uint32_t i, uint8_t byte) {
    const uint32_t index = h.bits == 8 ? byte : i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (index >= h.palette_size) return false;
    if (x + i >= h.width || y >= h.height) return true;
    const uint64_t row = h.top_down ? y : h.height - 1 - y;
    set(image.row(static_cast<uint32_t>(row)) + (x + i) * 3, index);
    return true;
  };
  size_t at = h.data_offset;
  while (true) {
    if (at + 2 > b.size()) {
      // Some writers leave out the end code after the last row.
      if (y >= h.height) return image;
      return fail("truncated BMP");
    }
    const uint8_t count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) {
      for (uint32_t i = 0; i < count; ++i) {
        if (!draw(i, value)) return fail("corrupt BMP: colour outside the table");
      }
      x += count;
    } else switch (value) {
      case 0:  // end of row
        x = 0;
        ++y;
        break;
      case 1:  // end of picture
        return image;
      case 2:  // move
        if (at + 2 > b.size()) return fail("truncated BMP");
        x += b[at];
        y += b[at + 1];
        at += 2;
        break;
      default: {  // literal colours
        const size_t bytes = h.bits == 8 ? value : (value + 1u) / 2;
        const size_t padded = (bytes + 1) & ~size_t{1};
        if (at + padded > b.size()) return fail("truncated BMP");
        for (uint32_t i = 0; i < value; ++i) {
          if (!draw(i, b[at + (h.bits == 8 ? i : i / 2)])) return fail("corrupt BMP: colour outside the table");
        }
        x += value;
        at += padded;
        break;
      }
    }
    x = std::min<uint64_t>(x, h.width);
    y = std::min<uint64_t>(y, h.height);
  }
}

}  // namespace qc
