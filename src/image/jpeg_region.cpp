// Region decoding through libjpeg's own interface, which can skip whole rows (jpeg_skip_scanlines)
// and decode only a run of iMCU columns (jpeg_crop_scanline).
//
// Both cut at iMCU boundaries, and the decoder treats a cut like an image edge: fancy upsampling
// and block smoothing there look at what lies beyond it. The rows and columns decoded are
// therefore widened by whole iMCUs on every side, so that each pixel handed back was made from
// the same neighbours as in a full decode, and the margin is cut away afterwards.
//
// libjpeg reports errors by longjmp. The frame that calls setjmp holds only plain data; every
// buffer is owned by the caller's frame, which no jump crosses.
#include "image/jpeg_region.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace qc {
namespace {

// iMCUs of margin on each side of the rectangle.
constexpr uint32_t kMarginImcus = 1;

struct RegionError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char error[JMSG_LENGTH_MAX];
  char first_warning[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr info) {
  auto* error = reinterpret_cast<RegionError*>(info->err);
  error->base.format_message(info, error->error);
  std::longjmp(error->jump, 1);
}

// Warnings are counted (num_warnings), never printed; the first one's text is kept.
void on_output(j_common_ptr info) {
  auto* error = reinterpret_cast<RegionError*>(info->err);
  if (error->first_warning[0] == '\0') error->base.format_message(info, error->first_warning);
}

// The samplings TurboJPEG names (4:4:4, 4:2:2, 4:2:0, 4:4:0, 4:1:1, grey); its full decoder
// refuses the others, which another decoder then reads.
bool common_sampling(const jpeg_decompress_struct& info) {
  if (info.num_components == 1) return info.jpeg_color_space == JCS_GRAYSCALE;
  if (info.num_components != 3) return false;
  if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) return false;
  for (int c = 1; c < 3; ++c) {
    if (info.comp_info[c].h_samp_factor != 1 || info.comp_info[c].v_samp_factor != 1) return false;
  }
  const int h = info.comp_info[0].h_samp_factor, v = info.comp_info[0].v_samp_factor;
  return (h == 1 && v == 1) || (h == 2 && v == 1) || (h == 2 && v == 2) || (h == 1 && v == 2) ||
         (h == 4 && v == 1);
}

// What one decode needs, all plain data. `rect` is already clamped to the image.
struct RegionJob {
  std::span<const uint8_t> bytes;
  PixelRect rect;
  std::vector<uint8_t>* row = nullptr;  // scratch for one decoded row, sized by the caller's frame
  Image* out = nullptr;
  bool header_only = true;  // first call: read the header; second: decode
  bool whole = false;        // the whole image, in any sampling and colour space, warnings allowed
  int channels = 0;
  uint32_t width = 0, height = 0;
};

void decode_rows(jpeg_decompress_struct& info, RegionJob& job) {
  const uint32_t imcu_w = static_cast<uint32_t>(info.max_h_samp_factor) * DCTSIZE;
  const uint32_t imcu_h = static_cast<uint32_t>(info.max_v_samp_factor) * DCTSIZE;
  const PixelRect r = job.rect;
  const uint32_t x0 = r.x - std::min(r.x, kMarginImcus * imcu_w);
  const uint32_t x1 = std::min(job.width, r.x + r.w + kMarginImcus * imcu_w);
  const uint32_t y0 = r.y - std::min(r.y, kMarginImcus * imcu_h);
  JDIMENSION xoffset = x0, width = x1 - x0;
  if (!job.whole) jpeg_crop_scanline(&info, &xoffset, &width);
  if (y0 > 0 && jpeg_skip_scanlines(&info, y0) != y0) longjmp(reinterpret_cast<RegionError*>(info.err)->jump, 1);
  const size_t channels = static_cast<size_t>(job.channels);
  const size_t skip = (r.x - xoffset) * channels;
  // Rows decoded as wide as the rectangle go straight to their place; others through the scratch row.
  const bool in_place = skip == 0 && width == r.w;
  for (uint32_t y = y0; y < r.y + r.h; ++y) {
    const bool direct = in_place && y >= r.y;
    JSAMPROW row = direct ? job.out->row(y - r.y) : job.row->data();
    if (jpeg_read_scanlines(&info, &row, 1) != 1) longjmp(reinterpret_cast<RegionError*>(info.err)->jump, 1);
    if (!direct && y >= r.y) std::copy_n(row + skip, job.out->stride(), job.out->row(y - r.y));
  }
}

// Runs one step of the job; false on any error or warning.
bool run(RegionJob& job, jpeg_decompress_struct& info, RegionError& error) {
  if (setjmp(error.jump)) return false;
  if (job.header_only) {
    jpeg_mem_src(&info, job.bytes.data(), static_cast<unsigned long>(job.bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || (!job.whole && !common_sampling(info))) return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    job.channels = info.num_components == 1 ? 1 : cmyk ? 4 : 3;
    job.width = info.image_width;
    job.height = info.image_height;
    return job.whole || error.base.num_warnings == 0;
  }
  // The settings of TurboJPEG's full decode: accurate integer DCT, fancy upsampling, no scaling.
  info.out_color_space = job.channels == 1 ? JCS_GRAYSCALE : job.channels == 4 ? JCS_CMYK : JCS_EXT_RGB;
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&info);
  if (static_cast<int>(info.output_components) != job.channels) longjmp(error.jump, 1);
  decode_rows(info, job);
  if (!job.whole) return error.base.num_warnings == 0;
  // What follows the image data (a table out of place, a cut end) counts as for TurboJPEG.
  jpeg_finish_decompress(&info);
  return true;
}

struct Decoder {
  jpeg_decompress_struct info{};
  RegionError error{};
  Decoder() {
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = on_error;
    error.base.output_message = on_output;
    jpeg_create_decompress(&info);
  }
  ~Decoder() { jpeg_destroy_decompress(&info); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

}  // namespace

Result<WholeJpeg> decode_jpeg_whole(std::span<const uint8_t> bytes,
                                    const std::function<Status(uint32_t, uint32_t)>& admit) {
  Decoder decoder;
  std::vector<uint8_t> row;
  Image out;
  RegionJob job{bytes, {}, &row, &out};
  job.whole = true;
  const auto failure = [&] {
    if (decoder.error.error[0] == '\0') return fail("cannot decode the JPEG image");
    const bool memory = decoder.error.base.msg_code == JERR_OUT_OF_MEMORY;
    return fail(memory ? ErrorCode::OutOfMemory : ErrorCode::Other, decoder.error.error);
  };
  if (!run(job, decoder.info, decoder.error)) return failure();
  QC_TRY(admit(job.width, job.height));
  job.rect = {0, 0, job.width, job.height};
  out = unfilled_image(job.width, job.height, static_cast<PixelLayout>(job.channels));
  row.resize(out.stride());
  job.header_only = false;
  if (!run(job, decoder.info, decoder.error)) return failure();
  return WholeJpeg{std::move(out), job.channels == 4, decoder.error.first_warning};
}

std::optional<Image> decode_jpeg_region(std::span<const uint8_t> bytes, PixelRect rect) {
  Decoder decoder;
  jpeg_decompress_struct& info = decoder.info;
  RegionError& error = decoder.error;
  std::vector<uint8_t> row;
  Image out;
  RegionJob job{bytes, rect, &row, &out};
  if (!run(job, info, error)) return std::nullopt;
  const uint32_t x = std::min(rect.x, job.width), y = std::min(rect.y, job.height);
  job.rect = {x, y, std::min(rect.w, job.width - x), std::min(rect.h, job.height - y)};
  if (job.rect.w == 0 || job.rect.h == 0) return std::nullopt;
  out = unfilled_image(job.rect.w, job.rect.h, job.channels == 1 ? PixelLayout::Grey : PixelLayout::Rgb);
  row.resize(size_t{job.width} * static_cast<size_t>(job.channels));
  job.header_only = false;
  if (!run(job, info, error)) return std::nullopt;
  return out;
}

}  // namespace qc
