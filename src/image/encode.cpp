// JPEG encoding through TurboJPEG and grey PNG encoding through libpng's simplified API.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include <png.h>
#include <turbojpeg.h>

#include "image/image.h"

namespace qc {

namespace {

constexpr int kMinJpegQuality = 30;
constexpr int kMaxJpegQuality = 100;

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

Result<std::vector<uint8_t>> encode_jpeg_pixels(const Image& image, int quality) {
  thread_local std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
  if (!handle) return fail("cannot start the JPEG encoder");
  const bool grey = image.layout == PixelLayout::Grey;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // 4:2:0 chroma, as the common encoders do by default; a grey image has no chroma at all.
  const int rc = tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                             static_cast<int>(image.height), grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                             grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) return fail(tjGetErrorStr2(handle.get()));
  return std::vector<uint8_t>(out, out + size);
}

Status write_all(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail_errno();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = fail_errno();
      ::close(fd);
      return error;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail_errno();
  return {};
}

}  // namespace

Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality) {
  if (quality < kMinJpegQuality || quality > kMaxJpegQuality)
    return fail("JPEG quality {} is outside {} to {}", quality, kMinJpegQuality, kMaxJpegQuality);
  if (image.width == 0 || image.height == 0) return fail("cannot encode an empty image");
  try {
    switch (image.layout) {
      case PixelLayout::Grey:
      case PixelLayout::Rgb: return encode_jpeg_pixels(image, quality);
      case PixelLayout::GreyAlpha: return encode_jpeg_pixels(to_grey(image), quality);
      case PixelLayout::Rgba: return encode_jpeg_pixels(to_rgb(image), quality);
    }
  } catch (const std::bad_alloc&) {
  }
  return fail("out of memory");
}

Status write_jpeg_file(const Image& image, const std::filesystem::path& path, int quality) {
  QC_ASSIGN_OR_RETURN(const std::vector<uint8_t> bytes, encode_jpeg(image, quality));
  return write_all(path, bytes);
}

Result<std::vector<uint8_t>> encode_grey_png(const Image& image) {
  if (image.layout != PixelLayout::Grey) return encode_grey_png(to_grey(image));
  if (image.width == 0 || image.height == 0) return fail("cannot encode an empty image");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr))
    return fail(png.message);
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr))
    return fail(png.message);
  bytes.resize(size);
  return bytes;
}

}  // namespace qc
