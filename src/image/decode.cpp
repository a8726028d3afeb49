// Decoding page images: the format is sniffed from the first bytes, the extension is the fallback.
//
// Every decoder reads the header first and refuses images too large to hold before allocating the
// pixels. TurboJPEG keeps its setjmp/longjmp error handling inside the library; libpng's jumps land
// in small frames of plain data (see below); libtiff reports through per-handle handlers.
//
// Memory running out is told apart from a bad file: std::bad_alloc from our own allocations becomes
// out_of_memory(), and a library that says so in its own words gives an OutOfMemory error with its
// words as the text.
#include "image/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <png.h>
#include <stb/stb_image.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "base/text.h"
#include "base/unicode.h"
#include "image/bmp_rle.h"
#include "image/jpeg_region.h"
#include "image/page_file.h"
#include "image/plain_png.h"
#include "image/tiff_samples.h"
#include "image/turbojpeg_handle.h"

namespace qc {

namespace {

enum class Format { Unknown, Jpeg, Png, Gif, Bmp, Tiff, Webp };

// 2^28 pixels (16384 x 16384, 1 GiB in RGBA): far beyond any scanned page.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// Most pixels one byte of each compressed format can stand for, with a wide margin: a baseline or
// progressive JPEG spends at least one bit on every 8 x 8 block, deflate expands at most 1032-fold
// (1-bit PNG rows give eight pixels a byte). A header that claims more than that for its file is
// lying, and is refused before the pixels are allocated. Zero means no bound.
constexpr uint64_t kJpegPixelsPerByte = 1024;
constexpr uint64_t kPngPixelsPerByte = 8 * 1032 + 64;
// LZW codes stand for ever longer strings only until the table is full: an encoder that then resets
// it, as the common ones do, gets about 1360 pixels out of a byte even on a blank page. A file that
// never resets reaches 2700; such a GIF of a huge screen is a bomb, not a page.
constexpr uint64_t kLzwPixelsPerByte = 2048;
// A lossy WebP spends at least about two bits on the modes of every 16 x 16 macroblock.
constexpr uint64_t kLossyWebpPixelsPerByte = 2048;
// Lossless WebP and the fax codes of bilevel TIFF make a plain area cost next to nothing (a blank
// row of a fax page is one bit), so their bound is looser: any image up to the allowance, which
// takes a blank 300 dpi A4 page twice over, and beyond it only in step with the file. ImageMagick
// writes a blank page as about 21000 pixels a byte in lossless WebP, which passes up to about 75
// million pixels; a blank fax page (a bit a row) passes at any width up to 4096. A bomb of 2^28
// pixels then needs a file of 7.5 KB (fax) or 15 KB (WebP).
constexpr uint64_t kLosslessWebpPixelsPerByte = 16384;
constexpr uint64_t kFaxPixelsPerByte = 32768;
constexpr uint64_t kPlainAreaAllowance = uint64_t{1} << 24;

Status check_size(uint64_t width, uint64_t height, uint64_t file_size = 0, uint64_t pixels_per_byte = 0,
                  uint64_t allowance = 0) {
  if (width == 0 || height == 0) return fail("image has no pixels");
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > kMaxPixels)
    return fail("image of {}x{} pixels is too large", width, height);
  if (pixels_per_byte != 0 && width * height > allowance + file_size * pixels_per_byte)
    return fail("image of {}x{} pixels is too large for its {} bytes", width, height, file_size);
  return {};
}

bool starts_with(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0) {
  return bytes.size() >= at + magic.size() &&
         std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

Format sniff(std::span<const uint8_t> b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\xFF\xD8\xFF"sv)) return Format::Jpeg;
  if (starts_with(b, "\x89PNG\r\n\x1A\n"sv)) return Format::Png;
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return Format::Gif;
  if (starts_with(b, "BM"sv)) return Format::Bmp;
  if (starts_with(b, "II*\0"sv) || starts_with(b, "MM\0*"sv) || starts_with(b, "II+\0"sv) ||
      starts_with(b, "MM\0+"sv))
    return Format::Tiff;
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WEBP"sv, 8)) return Format::Webp;
  return Format::Unknown;
}

Format from_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (ext == ".jpg" || ext == ".jpeg") return Format::Jpeg;
  if (ext == ".png") return Format::Png;
  if (ext == ".gif") return Format::Gif;
  if (ext == ".bmp") return Format::Bmp;
  if (ext == ".tif" || ext == ".tiff") return Format::Tiff;
  if (ext == ".webp") return Format::Webp;
  return Format::Unknown;
}

// ---- Memory running out ------------------------------------------------------------------------

// The words each library uses for a failed allocation, matched in any case.
// libjpeg's "Insufficient memory (case N)", and TurboJPEG's own "...: Memory allocation failure".
constexpr std::string_view kJpegMemoryWords[] = {"insufficient memory", "memory allocation failure"};
// libpng's "Out of memory" and "insufficient memory ...", which zlib's own message joins.
constexpr std::string_view kPngMemoryWords[] = {"out of memory", "insufficient memory"};
// libtiff's "Out of memory ..." and "Not enough memory", its LZMA codec's "cannot allocate memory",
// and libjpeg's words from its JPEG codec.
constexpr std::string_view kTiffMemoryWords[] = {"out of memory", "not enough memory",
                                                 "cannot allocate memory", "insufficient memory"};
// stb_image's short reason.
constexpr std::string_view kStbMemoryWords[] = {"outofmem"};

// A library's message as the error, OutOfMemory when it holds one of the library's words for it.
std::unexpected<Error> library_failure(std::string message, std::span<const std::string_view> memory_words) {
  const std::string lower = to_lower_ascii(message);
  const bool memory = std::any_of(memory_words.begin(), memory_words.end(), [&](std::string_view word) {
    return lower.find(word) != std::string::npos;
  });
  return fail(memory ? ErrorCode::OutOfMemory : ErrorCode::Other, std::move(message));
}

// A decoding step whose own allocations may run out: std::bad_alloc becomes out_of_memory().
template <class Step>
Result<Image> short_of_memory_as_error(Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
}

// ---- JPEG ----------------------------------------------------------------------------------------

// TurboJPEG warns, and still returns an image, both about odd metadata and about picture data it
// had to make up. Only the metadata ones are harmless; a cut or corrupt scan means lost content.
bool harmless_jpeg_warning(const char* message) {
  constexpr const char* kHarmless[] = {"extraneous bytes before marker", "Unknown Adobe color transform",
                                       "unknown JFIF revision", "Invalid SOS parameters for sequential",
                                       "bad ICC marker"};
  return std::any_of(std::begin(kHarmless), std::end(kHarmless),
                     [&](const char* text) { return std::strstr(message, text) != nullptr; });
}

bool harmless_jpeg_failure(tjhandle h) {
  return tjGetErrorCode(h) == TJERR_WARNING && harmless_jpeg_warning(tjGetErrorStr2(h));
}

Status check_jpeg_end(std::span<const uint8_t> b);

void cmyk_to_rgb(std::span<const uint8_t> cmyk, Image& rgb) {
  // Photoshop-style (inverted) CMYK, the form TurboJPEG hands back: each channel is already 255 - ink.
  const size_t n = size_t{rgb.width} * rgb.height;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = cmyk[4 * i + 3];
    for (size_t c = 0; c < 3; ++c)
      rgb.pixels[3 * i + c] = static_cast<uint8_t>((cmyk[4 * i + c] * k + 127) / 255);
  }
}

// libjpeg reads the chroma samplings TurboJPEG has no name for; its warnings are judged as
// TurboJPEG's are.
Result<Image> decode_jpeg_odd_sampling(std::span<const uint8_t> bytes) {
  QC_ASSIGN_OR_RETURN(WholeJpeg whole, decode_jpeg_whole(bytes, [&](uint32_t width, uint32_t height) {
                        return check_size(width, height, bytes.size(), kJpegPixelsPerByte);
                      }));
  if (!whole.first_warning.empty()) {
    if (!harmless_jpeg_warning(whole.first_warning.c_str())) return fail(whole.first_warning);
    QC_TRY(check_jpeg_end(bytes));
  }
  if (!whole.cmyk) return std::move(whole.image);
  Image rgb = unfilled_image(whole.image.width, whole.image.height, PixelLayout::Rgb);
  cmyk_to_rgb(whole.image.pixels, rgb);
  return rgb;
}

Result<Image> decode_jpeg_with(tjhandle h, std::span<const uint8_t> bytes) {
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(h, bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colourspace) != 0 &&
      !harmless_jpeg_failure(h)) {
    // TurboJPEG names only the common chroma samplings.
    if (std::strstr(tjGetErrorStr2(h), "subsampling") != nullptr) return decode_jpeg_odd_sampling(bytes);
    return library_failure(tjGetErrorStr2(h), kJpegMemoryWords);
  }
  QC_TRY(check_size(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bytes.size(),
                    kJpegPixelsPerByte));
  const bool grey = colourspace == TJCS_GRAY;
  const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
  Image image = unfilled_image(width, height, grey ? PixelLayout::Grey : PixelLayout::Rgb);
  std::vector<uint8_t> ink;
  if (cmyk) ink.resize(size_t(width) * height * 4);
  uint8_t* target = cmyk ? ink.data() : image.pixels.data();
  const int format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
  if (tjDecompress2(h, bytes.data(), bytes.size(), target, width, 0, height, format, 0) != 0) {
    if (!harmless_jpeg_failure(h)) return library_failure(tjGetErrorStr2(h), kJpegMemoryWords);
    // Only the first warning is reported: make sure no later one was about a cut file.
    QC_TRY(check_jpeg_end(bytes));
  }
  if (cmyk) cmyk_to_rgb(ink, image);
  return image;
}

Result<Image> decode_jpeg(std::span<const uint8_t> bytes) {
  // One decoder per thread, made afresh after a failure: TurboJPEG does not always leave a handle
  // fit for the next image once it has given up on one.
  thread_local TjHandle handle;
  if (!handle) handle.reset(tjInitDecompress());
  if (!handle) return fail("cannot start the JPEG decoder");
  Result<Image> image = decode_jpeg_with(handle.get(), bytes);
  if (!image) handle.reset();
  return image;
}

// ---- PNG -----------------------------------------------------------------------------------------
//
// libpng's full API, because its simplified one applies gamma: it takes a 16-bit file without gamma
// information for linear light and brightens it on the way to 8 bits. Here samples are only scaled.
// libpng reports errors by longjmp; the setjmp frames below hold only plain data, and everything
// with a destructor lives in the caller's frame, which no jump crosses.

struct PngSource {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  char error[256] = {};
};

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->bytes.size() - src->pos) png_error(png, "read beyond end of data");
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
}

[[noreturn]] void png_on_error(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->error, sizeof src->error, "%s", message);
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

struct PngHeader {
  uint32_t width = 0, height = 0;
  int colour_type = 0;
};

// Reads up to the first image data and sets up the reduction to 8-bit samples.
bool png_read_header(png_structp png, png_infop info, PngHeader& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_scale_16(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_tRNS_to_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.colour_type = png_get_color_type(png, info);
  return true;
}

bool png_read_pixels(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Once every row is in, damage after the image data (a lost end chunk, say) costs no pixel.
void png_read_trailer(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return;
  png_read_end(png, info);
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

Result<Image> decode_png(std::span<const uint8_t> bytes) {
  const auto admit = [&](uint32_t width, uint32_t height) {
    return check_size(width, height, bytes.size(), kPngPixelsPerByte).has_value();
  };
  if (std::optional<Image> plain = decode_plain_png(bytes, admit)) return std::move(*plain);
  PngSource src{bytes};
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_on_error, png_on_warning);
  if (reader.png) reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return fail("cannot start the PNG decoder");
  png_structp png = reader.png;
  png_infop info = reader.info;
  png_set_read_fn(png, &src, png_read_bytes);
  PngHeader header;
  if (!png_read_header(png, info, header)) return library_failure(src.error, kPngMemoryWords);
  QC_TRY(check_size(header.width, header.height, bytes.size(), kPngPixelsPerByte));
  PixelLayout layout = PixelLayout::Rgb;
  switch (header.colour_type) {
    case PNG_COLOR_TYPE_GRAY: layout = PixelLayout::Grey; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: layout = PixelLayout::GreyAlpha; break;
    case PNG_COLOR_TYPE_RGB: layout = PixelLayout::Rgb; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: layout = PixelLayout::Rgba; break;
    default: return fail("unsupported PNG colour type {}", header.colour_type);
  }
  Image image = unfilled_image(header.width, header.height, layout);
  if (png_get_rowbytes(png, info) != image.stride()) return fail("unexpected PNG row size");
  std::vector<png_bytep> rows(header.height);
  for (uint32_t y = 0; y < header.height; ++y) rows[y] = image.row(y);
  if (!png_read_pixels(png, rows.data())) return library_failure(src.error, kPngMemoryWords);
  png_read_trailer(png, info);
  return image;
}

// ---- GIF and BMP ----

uint32_t le16(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t le32(std::span<const uint8_t> b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// stb_image reads past the end of a BMP as zeros; a file cut short must fail instead. Only the
// uncompressed layouts have a size known from the header.
Status check_bmp_length(std::span<const uint8_t> b) {
  constexpr uint32_t kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;
  if (b.size() < 26) return fail("truncated BMP");
  const uint64_t offset = le32(b, 10);
  const uint32_t header = le32(b, 14);
  uint64_t width = 0, height = 0, bits = 0;
  if (header == 12) {
    width = le16(b, 18), height = le16(b, 20), bits = le16(b, 24);
  } else {
    if (b.size() < 34) return fail("truncated BMP");
    const uint32_t compression = le32(b, 30);
    if (compression != kRgb && compression != kBitfields && compression != kAlphaBitfields) return {};
    width = static_cast<uint32_t>(std::abs(static_cast<int32_t>(le32(b, 18))));
    height = static_cast<uint32_t>(std::abs(static_cast<int32_t>(le32(b, 22))));
    bits = le16(b, 28);
  }
  const uint64_t row = (bits * width + 31) / 32 * 4;
  if (b.size() < offset + row * height) return fail("truncated BMP");
  return {};
}

// A JPEG decoder's warning may be about data it made up for a cut file; the image data must be
// followed by the end mark.
Status check_jpeg_end(std::span<const uint8_t> b) {
  constexpr uint8_t kMarker = 0xFF, kStartOfScan = 0xDA, kEndOfImage = 0xD9;
  size_t scan = b.size();
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == kMarker && b[i + 1] == kStartOfScan) {
      scan = i;
      break;
    }
  }
  for (size_t i = b.size(); i-- > scan + 2;) {
    if (b[i - 1] == kMarker && b[i] == kEndOfImage) return {};
  }
  return fail("Premature end of JPEG file");
}

// stb_image also takes a GIF that ends inside its first frame's data for a whole one. Walk the
// blocks up to the end of that frame's data.
Status check_gif_first_frame(std::span<const uint8_t> b) {
  constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kColourTableFlag = 0x80;
  constexpr size_t kHeader = 13, kDescriptor = 10;
  const auto table_size = [](uint8_t flags) {
    return flags & kColourTableFlag ? size_t{3} << ((flags & 7) + 1) : size_t{0};
  };
  // Skips a chain of data sub-blocks starting at `at`; false when the file ends inside it.
  const auto skip_sub_blocks = [&](size_t& at) {
    while (at < b.size()) {
      const size_t length = b[at];
      at += 1 + length;
      if (length == 0) return at <= b.size();
    }
    return false;
  };
  if (b.size() < kHeader) return fail("truncated GIF");
  size_t at = kHeader + table_size(b[10]);
  while (at < b.size()) {
    if (b[at] == kExtension) {
      at += 2;
      if (!skip_sub_blocks(at)) break;
    } else if (b[at] == kImage) {
      if (at + kDescriptor > b.size()) break;
      at += kDescriptor + table_size(b[at + 9]) + 1;  // descriptor, local colours, LZW code size
      if (skip_sub_blocks(at)) return {};
      break;
    } else {
      return fail("corrupt GIF");
    }
  }
  return fail("truncated GIF");
}

Result<Image> decode_stb(std::span<const uint8_t> bytes, Format format) {
  // stb_image picks its decoder by the content, and its JPEG reader and the others it holds are not
  // fit for hostile files: it sees only data that names itself GIF or BMP.
  if (sniff(bytes) != format) return fail("unknown image type");
  const bool bmp = format == Format::Bmp;
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return fail("file too large");
  const auto* data = bytes.data();
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels))
    return library_failure(stbi_failure_reason(), kStbMemoryWords);
  // The height of a BMP stored top row first comes back negative; the pixels come back upright.
  const uint64_t rows = static_cast<uint64_t>(std::abs(int64_t{height}));
  const uint64_t pixels_per_byte = format == Format::Gif ? kLzwPixelsPerByte : 0;
  QC_TRY(check_size(static_cast<uint64_t>(width), rows, bytes.size(), pixels_per_byte));
  if (bmp) QC_TRY(check_bmp_length(bytes));
  if (format == Format::Gif) QC_TRY(check_gif_first_frame(bytes));
  // For a GIF this is its first frame.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, size, &width, &height, &channels, 0), stbi_image_free);
  if (!pixels) return library_failure(stbi_failure_reason(), kStbMemoryWords);
  if (channels < 1 || channels > 4) return fail("unsupported channel count {}", channels);
  const size_t n = size_t(width) * height;
  auto layout = static_cast<PixelLayout>(channels);
  // GIF frames always come with alpha; a frame without transparent pixels is plain RGB.
  bool opaque = layout == PixelLayout::Rgba;
  for (size_t i = 0; opaque && i < n; ++i) opaque = pixels.get()[4 * i + 3] == 255;
  Image image = unfilled_image(width, height, opaque ? PixelLayout::Rgb : layout);
  if (opaque) {
    for (size_t i = 0; i < n; ++i) std::memcpy(&image.pixels[3 * i], pixels.get() + 4 * i, 3);
  } else {
    std::memcpy(image.pixels.data(), pixels.get(), image.pixels.size());
  }
  return image;
}

Result<Image> decode_bmp_rle(std::span<const uint8_t> bytes) {
  QC_ASSIGN_OR_RETURN(RleBmpHeader header, read_rle_bmp_header(bytes));
  QC_TRY(check_size(header.width, header.height, bytes.size(), kRleBmpPixelsPerByte));
  return decode_rle_bmp(bytes, header);
}

// ---- TIFF ----------------------------------------------------------------------------------------

struct MemoryFile {
  std::span<const uint8_t> bytes;
  toff_t pos = 0;
  std::string error;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size < 0 || f->pos >= f->bytes.size()) return 0;
  const size_t n = std::min<size_t>(size, f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
  f->pos = base + off;
  return f->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int tiff_map(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = const_cast<uint8_t*>(f->bytes.data());
  *size = f->bytes.size();
  return 1;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    f->error = buf;
  }
  return 1;  // handled: keep libtiff's global handler from printing
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Checked before the raster is allocated: uncompressed samples must all be in the file, and a
// compressed image may not claim more than its scheme can expand the file to.
Status check_tiff_density(uint64_t width, uint64_t height, uint64_t bits_per_pixel, uint16_t compression,
                          uint64_t file_size) {
  const uint64_t sample_bytes = height * ((width * bits_per_pixel + 7) / 8);
  // Sample bytes a byte of the file can stand for; 1032 for deflate (its limit), 128 for PackBits
  // (twice its limit), and for LZW as for GIF, in bytes rather than pixels.
  uint64_t expansion = 0;
  switch (compression) {
    case COMPRESSION_NONE:
      if (sample_bytes > file_size) return fail("truncated TIFF");
      return {};
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: expansion = 1032; break;
    case COMPRESSION_LZW: expansion = kLzwPixelsPerByte; break;
    case COMPRESSION_PACKBITS: expansion = 128; break;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return check_size(width, height, file_size, kJpegPixelsPerByte);
    default:
      // Fax codes and the rarer schemes.
      return check_size(width, height, file_size, kFaxPixelsPerByte, kPlainAreaAllowance);
  }
  if (sample_bytes > file_size * expansion)
    return fail("image of {}x{} pixels is too large for its {} bytes", width, height, file_size);
  return {};
}

Result<Image> decode_tiff(std::span<const uint8_t> bytes) {
  MemoryFile file{bytes, 0, {}};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                        TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &file);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFClientOpenExt("image", "r", &file, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                        tiff_map, tiff_unmap, options.get()),
      TIFFClose);
  auto tiff_failure = [&](const char* fallback) {
    return library_failure(file.error.empty() ? std::string(fallback) : file.error, kTiffMemoryWords);
  };
  if (!tif) return tiff_failure("not a TIFF file");
  uint32_t width = 0, height = 0;
  uint16_t photometric = PHOTOMETRIC_RGB, extra = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  QC_TRY(check_size(width, height));
  uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 1;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  QC_TRY(check_tiff_density(width, height, uint64_t{samples} * bits, compression, bytes.size()));
  if (tiff_samples_readable(tif.get())) {
    Result<Image> image = read_tiff_samples(tif.get(), width, height);
    if (!image && !file.error.empty()) return library_failure(file.error, kTiffMemoryWords);
    return image;
  }
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
    return tiff_failure("cannot read the TIFF image");
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool alpha = extra > 0;
  const PixelLayout layout = grey ? (alpha ? PixelLayout::GreyAlpha : PixelLayout::Grey)
                                  : (alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  Image image = unfilled_image(width, height, layout);
  uint8_t* out = image.pixels.data();
  for (uint32_t p : raster) {
    const uint8_t rgba[4] = {static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                             static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetA(p))};
    if (grey) {
      *out++ = rgba[0];
      if (alpha) *out++ = rgba[3];
    } else {
      for (size_t c = 0; c < image.channels(); ++c) *out++ = rgba[c];
    }
  }
  return image;
}

// ---- WebP ----------------------------------------------------------------------------------------

Result<Image> decode_webp(std::span<const uint8_t> bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
    return fail("invalid WebP data");
  if (features.has_animation) return fail("animated WebP is not supported");
  const bool lossy = features.format == 1;
  QC_TRY(check_size(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), bytes.size(),
                    lossy ? kLossyWebpPixelsPerByte : kLosslessWebpPixelsPerByte, lossy ? 0 : kPlainAreaAllowance));
  const bool alpha = features.has_alpha;
  Image image = unfilled_image(features.width, features.height, alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  // Decoded into our pixels, as WebPDecodeRGB(A)Into would, but with libwebp's status, which tells
  // memory running out apart from bad data.
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail("invalid WebP data");
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(image.stride());
  config.output.u.RGBA.size = image.pixels.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours, only what libwebp may have kept
  if (status == VP8_STATUS_OUT_OF_MEMORY) return std::unexpected(out_of_memory());
  if (status != VP8_STATUS_OK) return fail("invalid WebP data");
  return image;
}

Result<Image> decode_as(Format format, std::span<const uint8_t> bytes) {
  switch (format) {
    case Format::Jpeg: return decode_jpeg(bytes);
    case Format::Png: return decode_png(bytes);
    case Format::Bmp: return is_rle_bmp(bytes) ? decode_bmp_rle(bytes) : decode_stb(bytes, format);
    case Format::Gif: return decode_stb(bytes, format);
    case Format::Tiff: return decode_tiff(bytes);
    case Format::Webp: return decode_webp(bytes);
    case Format::Unknown: break;
  }
  return fail("unrecognised image format");
}

}  // namespace

Result<Image> decode_image(std::span<const uint8_t> bytes, const std::filesystem::path& name_hint) {
  if (bytes.empty()) return fail("empty file");
  Format format = sniff(bytes);
  if (format == Format::Unknown) format = from_extension(name_hint);
  return short_of_memory_as_error([&] { return decode_as(format, bytes); });
}

namespace {

std::string decoding_context(const std::filesystem::path& path) {
  return fmt::format("decoding {}", to_valid_utf8(path.string()));
}

// A JPEG the full decoder takes without a word: a header TurboJPEG reads, a size within the limits
// and the end mark in place. Anything else goes the full way, which gives its exact error.
bool jpeg_fit_for_region(std::span<const uint8_t> bytes) {
  thread_local TjHandle handle;
  if (!handle) handle.reset(tjInitDecompress());
  if (!handle) return false;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colourspace) != 0) {
    handle.reset();
    return false;
  }
  return colourspace != TJCS_CMYK && colourspace != TJCS_YCCK &&
         check_size(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bytes.size(),
                    kJpegPixelsPerByte) &&
         check_jpeg_end(bytes);
}

}  // namespace

Result<Image> load_page_image(const std::filesystem::path& path) {
  QC_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, read_page_file_bytes(path));
  return with_context(decode_image(bytes, path), decoding_context(path));
}

Result<Image> load_page_image_region(const std::filesystem::path& path, PixelRect rect) {
  QC_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, read_page_file_bytes(path));
  if (rect.w > 0 && rect.h > 0 && sniff(bytes) == Format::Jpeg && jpeg_fit_for_region(bytes)) {
    try {
      if (std::optional<Image> region = decode_jpeg_region(bytes, rect)) return std::move(*region);
    } catch (const std::bad_alloc&) {
      // The full decode below tries again; short of memory there too, the page job fails.
    }
  }
  Result<Image> image = decode_image(bytes, path);
  if (image) image = short_of_memory_as_error([&]() -> Result<Image> { return crop(*image, rect); });
  return with_context(std::move(image), decoding_context(path));
}

}  // namespace qc
