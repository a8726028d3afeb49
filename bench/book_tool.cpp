// Helpers of the whole-book timing script (bench/book.sh).
//
//   book_tool make PAGES_DIR BOOK.cbz N   writes N generated 1988 x 3056 colour comic pages as JPEG
//                                          files into PAGES_DIR and, stored, into BOOK.cbz
//   book_tool busy PAGES_DIR N             writes N generated 1988 x 3056 busy comic pages (line art
//                                          with hatching, screentone, stars, speed lines, lettered
//                                          balloons) as JPEG files into PAGES_DIR
//   book_tool floor PAGES_DIR OUT_DIR Q   the floor of a conversion: decodes every source page once
//                                          and encodes every output page once (pixels taken from the
//                                          JPEGs in OUT_DIR), both on all cores; prints the seconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/work_pool.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "output/archive_writers.h"
#include "support/page_gen.h"

namespace fs = std::filesystem;
using namespace qc;

namespace {

constexpr int kSourceQuality = 90;

std::vector<fs::path> jpegs_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Busy pages carry more detail than the plain ones; this quality keeps them near 1 MB, as scans of
// printed pages are.
constexpr int kBusySourceQuality = 70;

template <class MakePage>
Result<std::vector<std::vector<uint8_t>>> make_pages(uint32_t count, int quality, MakePage&& make) {
  return parallel_map(count, [&](size_t i) -> Result<std::vector<uint8_t>> {
    test::PageStyle style;
    style.layout = PixelLayout::Rgb;
    style.paper = i % 2 ? test::kTintedPaper : test::kWhitePaper;
    style.seed = static_cast<uint32_t>(i + 1);
    return encode_jpeg(make(style, 4 + static_cast<uint32_t>(i % 6)).image, quality);
  });
}

int make_book(const fs::path& pages_dir, const fs::path& cbz, uint32_t count, bool busy) {
  auto pages = busy ? make_pages(count, kBusySourceQuality, test::make_busy_page)
                    : make_pages(count, kSourceQuality, test::make_comic_page);
  if (!pages) {
    std::fprintf(stderr, "book_tool: %s\n", pages.error().text().c_str());
    return 1;
  }
  Status written = write_image_folder(pages_dir, *pages);
  if (written && !cbz.empty()) written = write_cbz(cbz, *pages);
  if (!written) {
    std::fprintf(stderr, "book_tool: %s\n", written.error().text().c_str());
    return 1;
  }
  return 0;
}

template <class F>
double seconds_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int floor_of(const fs::path& pages_dir, const fs::path& out_dir, int quality) {
  const auto sources = jpegs_in(pages_dir);
  const auto outputs = jpegs_in(out_dir);
  bool ok = true;
  const double decode = seconds_of([&] {
    ok &= parallel_map(sources.size(), [&](size_t i) { return load_page_image(sources[i]); })
              .has_value();
  });
  auto decoded = parallel_map(outputs.size(), [&](size_t i) { return load_page_image(outputs[i]); });
  if (!ok || !decoded) {
    std::fprintf(stderr, "book_tool: a page did not decode\n");
    return 1;
  }
  const double encode = seconds_of([&] {
    ok &= parallel_map(decoded->size(), [&](size_t i) {
            return encode_jpeg((*decoded)[i], quality);
          }).has_value();
  });
  std::printf("floor_decode_s %.3f\nfloor_encode_s %.3f\nfloor_total_s %.3f\n", decode, encode,
              decode + encode);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "make")
    return make_book(args[1], args[2], static_cast<uint32_t>(std::stoul(args[3])), false);
  if (args.size() == 3 && args[0] == "busy")
    return make_book(args[1], {}, static_cast<uint32_t>(std::stoul(args[2])), true);
  if (args.size() == 4 && args[0] == "floor") return floor_of(args[1], args[2], std::stoi(args[3]));
  std::fprintf(stderr, "usage: book_tool make PAGES_DIR BOOK.cbz N | busy PAGES_DIR N | floor PAGES_DIR OUT_DIR Q\n");
  return 2;
}
