// Test support for the image tests only: fixture files, PNM files for ImageMagick, how far two
// images differ. Whole-file reading and writing, the scratch folder and a process short of memory
// come from base's test support.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base_test_support.h"
#include "image/image.h"

namespace qc::test {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(QUILLCUT_SOURCE_DIR) / "tests/fixtures/image" / name;
}

// Binary PGM (grey) or PPM (RGB), the simplest files ImageMagick reads and writes losslessly.
inline void write_pnm(const std::filesystem::path& path, const Image& image) {
  std::string header = fmt::format("{}\n{} {}\n255\n", image.layout == PixelLayout::Grey ? "P5" : "P6",
                                   image.width, image.height);
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
  write_bytes(path, bytes);
}

// Reads what write_pnm writes (no comments in the header).
inline Image read_pnm(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  std::string text(bytes.begin(), bytes.end());
  size_t pos = 0;
  auto next_token = [&] {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
  };
  const std::string magic = next_token();
  const auto width = static_cast<uint32_t>(std::stoul(next_token()));
  const auto height = static_cast<uint32_t>(std::stoul(next_token()));
  next_token();  // maximum value, 255
  ++pos;         // the single white-space byte before the samples
  Image image = make_image(width, height, magic == "P5" ? PixelLayout::Grey : PixelLayout::Rgb);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), image.pixels.size(), image.pixels.begin());
  return image;
}

// Largest and mean absolute difference of two images of the same size and layout.
struct Difference {
  int max = 0;
  double mean = 0;
};
inline Difference difference(const Image& a, const Image& b) {
  Difference d;
  const size_t n = std::min(a.pixels.size(), b.pixels.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int e = std::abs(int{a.pixels[i]} - int{b.pixels[i]});
    d.max = std::max(d.max, e);
    sum += e;
  }
  d.mean = n ? sum / double(n) : 0.0;
  return d;
}

}  // namespace qc::test
