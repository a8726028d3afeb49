// Test support for the image tests only: fixture files, PNM files for ImageMagick, how far two
// images differ, a process short of memory (also for the tests of the jobs that decode pages).
// Whole-file reading and writing and the scratch folder come from base's test support.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base_test_support.h"
#include "image/image.h"

namespace qc::testing {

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

// Leaves the calling process `headroom` bytes of address space beyond what it has mapped now, so
// that a larger allocation fails as it would on a machine short of memory. For the child process of
// a death test; a sanitizer build, which maps terabytes of shadow memory, cannot run under the limit.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCanCapAddressSpace = false;
#else
inline constexpr bool kCanCapAddressSpace = true;
#endif
inline void cap_address_space(rlim_t headroom) {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit cap{limit, limit};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) _exit(100);
}

}  // namespace qc::testing
