/*
 * Converts the samples of a TIFF directory to an 8-bit image without libtiff's RGBA interface.
 * Both entry points start from layout_of, which gathers the tags, and readable, which decides
 * whether the combination is handled. read_tiff_samples then lets read_all fill one interleaved
 * buffer with every sample, extras included, whether the file is stored in strips or tiles, in one
 * plane or several. A last pass over that buffer turns each pixel into grey or RGB, with alpha
 * where there is one. Width and height come from the caller, not from the tags.
 */
#include "image/tiff_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qc {
namespace {

// layout_of leaves width and height at zero; they must be set before read_all, which clips and
// indexes with them.
struct SampleLayout {
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG, ink_set = INKSET_CMYK;
};

SampleLayout layout_of(TIFF* tif) {
  SampleLayout l;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.ink_set);
  // Photometric has no libtiff default, so a missing tag becomes 0xFFFF, which colour_samples maps
  // to 0 and readable then refuses.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = 0xFFFF;
  return l;
}

// Samples that make up the colour, zero for a photometric interpretation not read here.
uint16_t colour_samples(const SampleLayout& l) {
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: return 1;
    case PHOTOMETRIC_RGB: return 3;
    case PHOTOMETRIC_SEPARATED: return l.ink_set == INKSET_CMYK ? 4 : 0;
    default: return 0;
  }
}

// Extra samples are accepted, missing ones are not: RGB with 4 samples passes, RGB with 2 fails.
bool readable(const SampleLayout& l) {
  const uint16_t colour = colour_samples(l);
  const bool integer = l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 16 || l.bits == 32);
  const bool floating = l.format == SAMPLEFORMAT_IEEEFP && (l.bits == 32 || l.bits == 64);
  return colour != 0 && l.samples >= colour && (integer || floating) &&
         (l.planar == PLANARCONFIG_CONTIG || l.planar == PLANARCONFIG_SEPARATE);
}

// Sample i of a row or tile buffer in 8 bits (libtiff has already put it in the machine's byte order).
uint8_t eight_bits(const uint8_t* buffer, size_t i, const SampleLayout& l) {
  // NaN is tested first because clamp would let it through to lround, whose result is then
  // unspecified. 0.5 gives 127.5, rounded to 128.
  const auto unit = [](double v) {
    return static_cast<uint8_t>(std::isnan(v) ? 0 : std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  if (l.format == SAMPLEFORMAT_IEEEFP) {
    if (l.bits == 32) {
      float v;
      std::memcpy(&v, buffer + 4 * i, 4);
      return unit(v);
    }
    double v;
    std::memcpy(&v, buffer + 8 * i, 8);
    return unit(v);
  }
  switch (l.bits) {
    case 8: return buffer[i];
    case 16: {
      uint16_t v;
      std::memcpy(&v, buffer + 2 * i, 2);
      // Adding half the divisor rounds to nearest: 32768 gives 8388607 / 65535 = 128.
      return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
    }
    default: {
      uint32_t v;
      std::memcpy(&v, buffer + 4 * i, 4);
      // The product needs 64 bits, as 0xFFFFFFFF * 255 overflows 32.
      return static_cast<uint8_t>((uint64_t{v} * 255 + 0x7FFFFFFF) / 0xFFFFFFFF);
    }
  }
}

// Reads every sample into `out` (samples interleaved, 8 bits each), strip by strip or tile by tile.
bool read_all(TIFF* tif, const SampleLayout& l, std::vector<uint8_t>& out) {
  // With separate planes each pass fills one sample of every pixel; with contiguous data a single
  // pass fills them all and the plane number is not used for placing.
  const bool separate = l.planar == PLANARCONFIG_SEPARATE;
  const uint16_t planes = separate ? l.samples : 1;
  const size_t per_pixel = separate ? 1 : l.samples;  // samples of one pixel in a plane's buffer
  // Copies a block of `rows` x `cols` pixels whose first pixel lands at (x0, y0) from a buffer of
  // `stride` pixels a row.
  const auto take = [&](const uint8_t* buffer, uint32_t x0, uint32_t y0, uint32_t cols, uint32_t rows,
                        size_t stride, uint16_t plane) {
    // Tiles at the right and bottom edges are padded, so the copy stops at the image border: at
    // width 100 with 64-pixel tiles, the second tile gives 36 columns.
    for (uint32_t y = 0; y < rows && y0 + y < l.height; ++y) {
      for (uint32_t x = 0; x < cols && x0 + x < l.width; ++x) {
        uint8_t* pixel = &out[(size_t{y0 + y} * l.width + x0 + x) * l.samples];
        for (size_t s = 0; s < per_pixel; ++s)
          pixel[separate ? plane : s] = eight_bits(buffer, (y * stride + x) * per_pixel + s, l);
      }
    }
  };
  if (TIFFIsTiled(tif)) {
    uint32_t tile_w = 0, tile_h = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
    // The limit below is twice the image's size at the file's bit depth plus 1 MiB, so a tiny
    // image in an ordinary 256 x 256 tile still passes.
    const uint64_t tile_bytes = static_cast<uint64_t>(TIFFTileSize64(tif));
    // A tile far larger than the image is a lie of the header, not something to allocate.
    if (tile_w == 0 || tile_h == 0 || tile_bytes == 0 || tile_bytes > 2 * out.size() * l.bits / 8 + (1u << 20))
      return false;
    std::vector<uint8_t> tile(tile_bytes);
    for (uint16_t plane = 0; plane < planes; ++plane) {
      for (uint32_t y = 0; y < l.height; y += tile_h) {
        for (uint32_t x = 0; x < l.width; x += tile_w) {
          if (TIFFReadTile(tif, tile.data(), x, y, 0, plane) < 0) return false;
          take(tile.data(), x, y, tile_w, tile_h, tile_w, plane);
        }
      }
    }
    return true;
  }
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(tif)));
  // take reads this many bytes from each row: 100 pixels of contiguous 32-bit RGB need 1200.
  if (row.size() < size_t{l.width} * per_pixel * l.bits / 8) return false;
  for (uint16_t plane = 0; plane < planes; ++plane) {
    // Rows go in ascending order within a plane, since libtiff decodes compressed strips
    // sequentially.
    for (uint32_t y = 0; y < l.height; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, plane) < 0) return false;
      take(row.data(), 0, y, l.width, 1, l.width, plane);
    }
  }
  return true;
}

}  // namespace

bool tiff_samples_readable(TIFF* tif) {
  const SampleLayout l = layout_of(tif);
  // Layouts such as 8-bit grey give false here although readable accepts them.
  const bool refused_by_rgba = l.format == SAMPLEFORMAT_IEEEFP || l.bits == 32 ||
                               (l.photometric == PHOTOMETRIC_SEPARATED && l.bits == 16);
  return refused_by_rgba && readable(l);
}

Result<Image> read_tiff_samples(TIFF* tif, uint32_t width, uint32_t height) {
  SampleLayout l = layout_of(tif);
  if (!readable(l)) return fail("unsupported TIFF samples");
  l.width = width, l.height = height;
  std::vector<uint8_t> samples(size_t{width} * height * l.samples);
  if (!read_all(tif, l, samples)) return fail("cannot read the TIFF image");
  const uint16_t colour = colour_samples(l);
  // CMYK never yields alpha, even with a fifth sample; beyond the first extra sample, the rest are
  // ignored.
  const bool alpha = colour < 4 && l.samples > colour;
  const PixelLayout layout = colour == 1 ? (alpha ? PixelLayout::GreyAlpha : PixelLayout::Grey)
                                         : (alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  Image image = unfilled_image(width, height, layout);
  uint8_t* out = image.pixels.data();
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    const uint8_t* s = &samples[i * l.samples];
    if (colour == 4) {
      // Black scales what each ink leaves of the paper: C = 100 and K = 55 give (200 * 155 + 127)
      // / 255 = 122 for red.
      const uint32_t paper = 255 - s[3];
      for (int c = 0; c < 3; ++c) *out++ = static_cast<uint8_t>((paper * (255 - s[c]) + 127) / 255);
      continue;
    }
    // Only the colour is inverted when zero means white; alpha is copied as it stands.
    for (uint16_t c = 0; c < colour; ++c)
      *out++ = l.photometric == PHOTOMETRIC_MINISWHITE ? static_cast<uint8_t>(255 - s[c]) : s[c];
    if (alpha) *out++ = s[colour];
  }
  return image;
}

}  // namespace qc
