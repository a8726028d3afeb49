// JPEG encoding through TurboJPEG; grey PNG encoding through zlib.

#include "image/encode.h"

#include <cmath>
#include <memory>

#include <turbojpeg.h>
#include <zlib.h>

#include "base/files.h"
#include "image/turbojpeg_handle.h"

namespace qc {

namespace {

constexpr int kMinJpegQuality = 30;
constexpr int kMaxJpegQuality = 100;

Result<std::vector<uint8_t>> encode_jpeg_pixels(const Image& image, int quality) {
  // One encoder per thread, made afresh after a failure, as for decoding.
  thread_local TjHandle handle;
  if (!handle) handle.reset(tjInitCompress());
  if (!handle) return fail("cannot start the JPEG encoder");
  const bool grey = image.layout == PixelLayout::Grey;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // 4:2:0 chroma, as the common encoders do by default; a grey image has no chroma at all.
  const int rc = tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                             static_cast<int>(image.height), grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                             grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) {
    auto error = fail(tjGetErrorStr2(handle.get()));
    handle.reset();
    return error;
  }
  return std::vector<uint8_t>(out, out + size);
}

// Grey PNG written directly with zlib. The PNG only travels through a pipe to be read once, so speed
// beats size: rows go unfiltered into run-length deflate, which packs the long runs of paper and
// ink of a comic page well at a fraction of the default compressor's time.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_chunk_end(std::vector<uint8_t>& out, size_t chunk_start) {
  const size_t length = out.size() - chunk_start - 8;
  for (int i = 0; i < 4; ++i) out[chunk_start + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  put_be32(out, static_cast<uint32_t>(crc32(0, out.data() + chunk_start + 4, static_cast<uInt>(length + 4))));
}

void begin_chunk(std::vector<uint8_t>& out, const char type[4]) {
  put_be32(out, 0);  // length, filled in by put_chunk_end
  out.insert(out.end(), type, type + 4);
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kPngGrey = 0;
constexpr uint8_t kPngFilterNone = 0;
constexpr int kPngDeflateLevel = 1;
constexpr size_t kMaxChunk = size_t{1} << 30;

constexpr uint8_t kPngUnitMetre = 1;
constexpr double kMetresPerInch = 0.0254;

Result<std::vector<uint8_t>> encode_grey_png_pixels(const Image& image, float pixels_per_inch) {
  std::vector<uint8_t> out(std::begin(kPngSignature), std::end(kPngSignature));
  size_t chunk = out.size();
  begin_chunk(out, "IHDR");
  put_be32(out, image.width);
  put_be32(out, image.height);
  out.insert(out.end(), {8, kPngGrey, 0, 0, 0});
  put_chunk_end(out, chunk);
  // PNG counts pixels per metre, in whole numbers.
  const double per_metre = std::round(static_cast<double>(pixels_per_inch) / kMetresPerInch);
  if (per_metre >= 1.0 && per_metre <= 4294967295.0) {
    chunk = out.size();
    begin_chunk(out, "pHYs");
    put_be32(out, static_cast<uint32_t>(per_metre));
    put_be32(out, static_cast<uint32_t>(per_metre));
    out.push_back(kPngUnitMetre);
    put_chunk_end(out, chunk);
  }

  z_stream z{};
  if (deflateInit2(&z, kPngDeflateLevel, Z_DEFLATED, MAX_WBITS, 8, Z_RLE) != Z_OK)
    return fail("cannot start the PNG compressor");
  std::unique_ptr<z_stream, int (*)(z_stream*)> ender(&z, deflateEnd);
  chunk = out.size();
  begin_chunk(out, "IDAT");
  out.resize(out.size() + deflateBound(&z, (image.stride() + 1) * image.height));
  z.next_out = out.data() + chunk + 8;
  z.avail_out = static_cast<uInt>(out.size() - chunk - 8);
  uint8_t filter = kPngFilterNone;
  for (uint32_t y = 0; y < image.height; ++y) {
    z.next_in = &filter;
    z.avail_in = 1;
    if (deflate(&z, Z_NO_FLUSH) != Z_OK) return fail("PNG compression failed");
    z.next_in = const_cast<uint8_t*>(image.row(y));
    z.avail_in = static_cast<uInt>(image.stride());
    if (deflate(&z, y + 1 == image.height ? Z_FINISH : Z_NO_FLUSH) < Z_OK) return fail("PNG compression failed");
  }
  if (z.avail_in != 0 || z.total_out > kMaxChunk) return fail("PNG compression failed");
  out.resize(chunk + 8 + z.total_out);
  put_chunk_end(out, chunk);
  chunk = out.size();
  begin_chunk(out, "IEND");
  put_chunk_end(out, chunk);
  return out;
}

}  // namespace

Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality) {
  if (quality < kMinJpegQuality || quality > kMaxJpegQuality)
    return fail("JPEG quality {} is outside {} to {}", quality, kMinJpegQuality, kMaxJpegQuality);
  if (image.width == 0 || image.height == 0) return fail("cannot encode an empty image");
  switch (image.layout) {
    case PixelLayout::Grey:
    case PixelLayout::Rgb: return encode_jpeg_pixels(image, quality);
    case PixelLayout::GreyAlpha: return encode_jpeg_pixels(to_grey(image), quality);
    case PixelLayout::Rgba: return encode_jpeg_pixels(to_rgb(image), quality);
  }
  return fail("unknown pixel layout");
}

Status write_jpeg_file(const Image& image, const std::filesystem::path& path, int quality) {
  QC_ASSIGN_OR_RETURN(const std::vector<uint8_t> bytes, encode_jpeg(image, quality));
  return write_whole_file(path, bytes);
}

Result<std::vector<uint8_t>> encode_grey_png(const Image& image, float pixels_per_inch) {
  if (image.layout != PixelLayout::Grey) return encode_grey_png(to_grey(image), pixels_per_inch);
  if (image.width == 0 || image.height == 0) return fail("cannot encode an empty image");
  return encode_grey_png_pixels(image, pixels_per_inch);
}

}  // namespace qc
