// The image layer on a US comic page at 300 dpi (1988 x 3056), against TurboJPEG called directly and
// against ImageMagick's single-threaded resize.
//
// ImageMagick runs as a child process, so its figure holds process start-up and the reading of the
// input file too. ImageMagickLanczosOverhead runs the same command without the resize: the
// difference of the two is ImageMagick's resize alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <turbojpeg.h>

#include "base/process.h"
#include "base/temp_dir.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "image/resize.h"

namespace qc {
namespace {

constexpr uint32_t kPageWidth = 1988;
constexpr uint32_t kPageHeight = 3056;
constexpr int kPageQuality = 90;
constexpr uint32_t kWorkLongSide = 1200;
// The rectangle covers x 400 to 1300 and y 1100 to 1700 of the page. On the page of make_page that
// takes in both panels of the middle row and the gutter between them at x 969 to 1019. The
// enlargement to 1248 x 832 keeps its 3:2 shape, a factor of about 1.39 each way.
constexpr PixelRect kPanelCrop{400, 1100, 900, 600};
constexpr uint32_t kPanelWidth = 1248;
constexpr uint32_t kPanelHeight = 832;
constexpr uint32_t kOutputWidth = 1264;
constexpr uint32_t kOutputHeight = 1680;
constexpr int kOutputQuality = 88;

// A linear congruential generator with a fixed seed and no outside state, so repeated runs of one
// build draw the same page and their timings can be compared.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat after short periods, so the upper 31 bits are the
    // ones returned.
    return static_cast<uint32_t>(state >> 33);
  }
  // Both ends are included and hi must not be below lo: in(-6, 6) takes the remainder by 13, which
  // is 0 to 12, and shifts it to -6 to 6. With hi equal to lo - 1 the remainder would be taken by
  // zero.
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// The right and bottom edges are exclusive. The rectangle is first cut to the page, because
// strokes and colour areas may run past its border; one that lies wholly outside ends up empty and
// the loops write nothing. The page must be RGB, as three bytes are written per pixel.
void fill_rect(Image& page, int x0, int y0, int x1, int y1, const uint8_t rgb[3]) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min<int>(x1, page.width), y1 = std::min<int>(y1, page.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) std::copy(rgb, rgb + 3, page.row(y) + size_t(x) * 3);
}

void stroke(Image& page, double xa, double ya, double xb, double yb, int thickness) {
  const uint8_t ink[3] = {20, 18, 22};
  // Adding one keeps the division by steps valid for a line of no length, and keeps neighbouring
  // stamps less than a pixel apart, so the line has no gaps. A hatch line of 120 by 120 is 169.7
  // long and gets 170 steps.
  const int steps = static_cast<int>(std::hypot(xb - xa, yb - ya)) + 1;
  for (int s = 0; s <= steps; ++s) {
    const double t = double(s) / steps;
    const int x = static_cast<int>(xa + (xb - xa) * t), y = static_cast<int>(ya + (yb - ya) * t);
    // The two halves are rounded differently so that the square is exactly as wide as asked:
    // thickness 7 reaches from x - 3 to x + 4, thickness 2 from x - 1 to x + 1.
    fill_rect(page, x - thickness / 2, y - thickness / 2, x + (thickness + 1) / 2, y + (thickness + 1) / 2, ink);
  }
}

// White paper, six framed panels with flat colour areas, ink strokes and hatching, and scanner noise.
Image make_page() {
  Image page = make_image(kPageWidth, kPageHeight, PixelLayout::Rgb, 250);
  Random rnd;
  const int margin = 90, gutter = 50;
  const int cols = 2, rows = 3;
  // For this page a panel is (1988 - 180 - 50) / 2 = 879 wide and (3056 - 180 - 100) / 3 = 925
  // high, the division dropping a third of a pixel. The columns start at x 90 and 1019, the rows
  // at y 90, 1065 and 2040.
  const int pw = (kPageWidth - 2 * margin - gutter) / cols;
  const int ph = (kPageHeight - 2 * margin - 2 * gutter) / rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int x0 = margin + c * (pw + gutter), y0 = margin + r * (ph + gutter);
      for (int blob = 0; blob < 6; ++blob) {
        const uint8_t colour[3] = {static_cast<uint8_t>(rnd.in(60, 240)), static_cast<uint8_t>(rnd.in(60, 240)),
                                   static_cast<uint8_t>(rnd.in(60, 240))};
        // The start stays at least 200 pixels short of the right and bottom edges, but an area can
        // be 400 wide, so some spill into the gutter or the next panel.
        const int bx = x0 + rnd.in(0, pw - 200), by = y0 + rnd.in(0, ph - 200);
        fill_rect(page, bx, by, bx + rnd.in(60, 400), by + rnd.in(60, 300), colour);
      }
      for (int line = 0; line < 60; ++line) {
        const double xa = x0 + rnd.in(0, pw), ya = y0 + rnd.in(0, ph);
        stroke(page, xa, ya, xa + rnd.in(-250, 250), ya + rnd.in(-250, 250), rnd.in(2, 7));
      }
      for (int hatch = 0; hatch < 40; ++hatch) {
        const double xa = x0 + 40 + hatch * 9, ya = y0 + ph - 300;
        stroke(page, xa, ya, xa + 120, ya + 120, 2);
      }
      // The frame comes after the panel's own colours and strokes so that they do not break it.
      // Strokes of a panel drawn later can still cross it.
      const uint8_t frame[3] = {10, 10, 10};
      fill_rect(page, x0, y0, x0 + pw, y0 + 8, frame);
      fill_rect(page, x0, y0 + ph - 8, x0 + pw, y0 + ph, frame);
      fill_rect(page, x0, y0, x0 + 8, y0 + ph, frame);
      fill_rect(page, x0 + pw - 8, y0, x0 + pw, y0 + ph, frame);
    }
  }
  // The noise comes last so that it covers paper, art and frames alike. It is drawn per sample,
  // not per pixel, and the sum is made in int and clamped because a byte would wrap: paper at 250
  // may reach 256, which becomes 255.
  for (uint8_t& v : page.pixels) v = static_cast<uint8_t>(std::clamp(int{v} + rnd.in(-6, 6), 0, 255));
  return page;
}

struct Fixture {
  std::vector<uint8_t> page_jpeg;  // RGB, as a colour scan
  std::vector<uint8_t> grey_jpeg;  // the same page in grey
  Image page;                      // decoded from page_jpeg
  Image grey;
  Image panel;                     // the crop to be resized
  Image output;                    // a grey output page to encode
  std::optional<TempDir> dir;       // holds panel.ppm for ImageMagick
};

// Built on the first call and shared by the benchmarks after that. They call it before their
// timing loop, which keeps the drawing, encoding and decoding done here out of their figures. The
// images must stay unchanged, since later benchmarks read the same ones.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    f.page_jpeg = encode_jpeg(make_page(), kPageQuality).value();
    // The page is decoded from its JPEG rather than kept as drawn, so that the later steps work on
    // pixels that have been through compression, as those of a scan have.
    f.page = decode_image(f.page_jpeg, "").value();
    f.grey = to_grey(f.page);
    f.grey_jpeg = encode_jpeg(f.grey, kPageQuality).value();
    f.panel = crop(f.page, kPanelCrop);
    // The output size has another shape than the page (1264 / 1680 is 0.75, 1988 / 3056 is 0.65),
    // so the page is stretched to fill it; the encoders only need a full screen of grey pixels.
    f.output = resize(f.grey, kOutputWidth, kOutputHeight, ResizeFilter::Lanczos3);
    f.dir = TempDir::create().value();
    // A binary PPM is a short text header followed by the raw RGB samples, so the panel's buffer
    // can be written in one piece. The stream closes when this function ends, which puts the whole
    // file on disk before a convert process reads it.
    std::ofstream ppm(f.dir->path() / "panel.ppm", std::ios::binary);
    ppm << fmt::format("P6\n{} {}\n255\n", f.panel.width, f.panel.height);
    ppm.write(reinterpret_cast<const char*>(f.panel.pixels.data()), static_cast<std::streamsize>(f.panel.pixels.size()));
    return f;
  }();
  return f;
}

void BM_DecodeJpegRgb(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(f.page_jpeg, ""));
}

void BM_DecodeJpegGrey(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(f.grey_jpeg, ""));
}

// The same decode through TurboJPEG's own calls, into a fresh buffer each time (as a caller that
// keeps the pixels must allocate them).
void turbojpeg_decode(benchmark::State& state, const std::vector<uint8_t>& jpeg, int format, int channels) {
  // The handle is made once outside the loop, so the direct figure holds the header read, the
  // allocation and the decode, but not the set-up of the decoder.
  tjhandle h = tjInitDecompress();
  for (auto _ : state) {
    int w = 0, ht = 0, sub = 0, cs = 0;
    tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &ht, &sub, &cs);
    // A plain new of bytes leaves them uninitialised, so no time goes into clearing a buffer that
    // the decode overwrites. The channel count has to match the pixel format, 3 for TJPF_RGB and 1
    // for TJPF_GRAY, or the buffer would have the wrong size.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(w) * ht * channels]);
    tjDecompress2(h, jpeg.data(), jpeg.size(), pixels.get(), w, 0, ht, format, 0);
    benchmark::DoNotOptimize(pixels.get());
  }
  tjDestroy(h);
}
void BM_TurboJpegDirectDecodeRgb(benchmark::State& state) {
  turbojpeg_decode(state, fixture().page_jpeg, TJPF_RGB, 3);
}
void BM_TurboJpegDirectDecodeGrey(benchmark::State& state) {
  turbojpeg_decode(state, fixture().grey_jpeg, TJPF_GRAY, 1);
}

void BM_ToGrey(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(to_grey(f.page));
}

void BM_TriangleWorkCopy(benchmark::State& state) {
  const auto& f = fixture();
  // The height is brought to 1200 and the width follows in proportion: 1200 / 3056 x 1988 is
  // 780.6, rounded to 781.
  const float s = float(kWorkLongSide) / float(kPageHeight);
  const auto w = static_cast<uint32_t>(std::lround(s * float(kPageWidth)));
  for (auto _ : state) benchmark::DoNotOptimize(resize(f.grey, w, kWorkLongSide, ResizeFilter::Triangle));
}

void BM_LanczosPanelRgb(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(resize(f.panel, kPanelWidth, kPanelHeight, ResizeFilter::Lanczos3));
}

void BM_LanczosPanelGrey(benchmark::State& state) {
  const Image grey_panel = to_grey(fixture().panel);
  for (auto _ : state)
    benchmark::DoNotOptimize(resize(grey_panel, kPanelWidth, kPanelHeight, ResizeFilter::Lanczos3));
}

// Returns false both when convert could not be started and when it ended with an error. The thread
// limit goes through the environment, so the arguments stay the same as in an ordinary call.
bool run_convert(const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = "convert";
  spec.args = args;
  spec.extra_env = {{"MAGICK_THREAD_LIMIT", "1"}};
  spec.output = StreamMode::Inherit;
  spec.error = StreamMode::Inherit;
  auto ran = run_process(std::move(spec));
  return ran && ran->exit_code == 0;
}

// ImageMagick's single-threaded convert of the panel, with the Lanczos resize or without it.
std::vector<std::string> convert_args(bool with_resize) {
  std::vector<std::string> args = {(fixture().dir->path() / "panel.ppm").string()};
  if (with_resize) {
    for (const char* a : {"-filter", "Lanczos", "-resize"}) args.emplace_back(a);
    // The exclamation mark makes ImageMagick take the size exactly instead of fitting the image
    // inside it, so both sides produce the same number of pixels.
    args.push_back(fmt::format("{}x{}!", kPanelWidth, kPanelHeight));
  }
  // The null: output throws the result away, so no encoding or writing is timed. It stands in both
  // variants, which leaves the resize as their only difference.
  args.emplace_back("null:");
  return args;
}

void imagemagick(benchmark::State& state, bool with_resize) {
  const auto args = convert_args(with_resize);
  for (auto _ : state) {
    if (!run_convert(args)) state.SkipWithError("ImageMagick's convert did not run");
  }
}
void BM_ImageMagickLanczosPanelRgb(benchmark::State& state) { imagemagick(state, true); }
void BM_ImageMagickLanczosOverhead(benchmark::State& state) { imagemagick(state, false); }

// The comparison in one line: the best of several runs of each, ImageMagick's resize alone being
// its run with the resize less its run without.
constexpr int kComparisonRuns = 7;

template <class F>
double best_ms(F&& run) {
  // The smallest time is kept, not the mean, because other load on the machine can only make a run
  // slower. The huge start value is replaced by the first run.
  double best = 1e300;
  for (int i = 0; i < kComparisonRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_LanczosAgainstImageMagick(benchmark::State& state) {
  const auto& f = fixture();
  const auto with = convert_args(true), without = convert_args(false);
  for (auto _ : state) {
    bool ran = true;
    // Process start and file reading cancel out in the subtraction: a best of 60 ms with the
    // resize and 40 ms without would count as 20 ms. Our own resize runs inside this process and
    // needs no such correction.
    const double magick = best_ms([&] { ran &= run_convert(with); }) - best_ms([&] { ran &= run_convert(without); });
    const double ours = best_ms([&] { benchmark::DoNotOptimize(resize(f.panel, kPanelWidth, kPanelHeight, ResizeFilter::Lanczos3)); });
    if (!ran) state.SkipWithError("ImageMagick's convert did not run");
    state.counters["imagemagick_ms"] = magick;
    state.counters["ours_ms"] = ours;
    state.counters["times_faster"] = magick / ours;
  }
}

// A low-resolution page, enlarged 2.8 times for text recognition, then sent as a grey PNG.
constexpr uint32_t kSmallPageWidth = 650;
constexpr uint32_t kSmallPageHeight = 1000;
constexpr float kOcrEnlargement = 2.8f;

void BM_CatmullRomOcrEnlarge(benchmark::State& state) {
  const Image small = resize(fixture().grey, kSmallPageWidth, kSmallPageHeight, ResizeFilter::Triangle);
  // Rounds to the nearest pixel, giving 1820 x 2800 from 650 x 1000. The small page is made before
  // the loop, so only the enlargement is timed.
  const auto w = static_cast<uint32_t>(std::lround(kOcrEnlargement * float(kSmallPageWidth)));
  const auto h = static_cast<uint32_t>(std::lround(kOcrEnlargement * float(kSmallPageHeight)));
  for (auto _ : state) benchmark::DoNotOptimize(resize(small, w, h, ResizeFilter::CatmullRom));
}

void BM_EncodeGreyPngPage(benchmark::State& state) {
  const auto& f = fixture();
  size_t bytes = 0;
  for (auto _ : state) bytes = encode_grey_png(f.grey).value().size();
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ToRgbGreyPanel(benchmark::State& state) {
  const Image grey_panel = resize(to_grey(fixture().panel), kPanelWidth, kPanelHeight, ResizeFilter::Lanczos3);
  for (auto _ : state) benchmark::DoNotOptimize(to_rgb(grey_panel));
}

void BM_RotateRgbPanel(benchmark::State& state) {
  const Image panel = resize(fixture().panel, kPanelWidth, kPanelHeight, ResizeFilter::Lanczos3);
  for (auto _ : state) benchmark::DoNotOptimize(rotate_cw(panel));
}

void BM_LoadPageImage(benchmark::State& state) {
  const auto& f = fixture();
  const auto path = f.dir->path() / "page.jpg";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the first load. It was written a moment ago and likely still sits in the system's file
  // cache, so the figure says little about a slow disk.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.page_jpeg.data()), static_cast<std::streamsize>(f.page_jpeg.size()));
  for (auto _ : state) benchmark::DoNotOptimize(load_page_image(path));
}

void BM_EncodeJpegGreyPage(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(encode_jpeg(f.output, kOutputQuality));
}

void BM_TurboJpegDirectEncodeGreyPage(benchmark::State& state) {
  const auto& f = fixture();
  tjhandle h = tjInitCompress();
  for (auto _ : state) {
    // A null pointer with size 0 makes TurboJPEG allocate the output itself. That buffer belongs
    // to the caller and must go back through tjFree in each round, or memory would grow with the
    // number of iterations.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, f.output.pixels.data(), static_cast<int>(f.output.width), 0, static_cast<int>(f.output.height),
                TJPF_GRAY, &out, &size, TJSAMP_GRAY, kOutputQuality, 0);
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(h);
}

BENCHMARK(BM_LoadPageImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegDirectDecodeRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegDirectDecodeGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangleWorkCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosPanelRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosPanelGrey)->Unit(benchmark::kMillisecond);
// Wall time is needed here because the work is done in a child process, whose processor time does
// not count as this process's own.
BENCHMARK(BM_ImageMagickLanczosPanelRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickLanczosOverhead)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration is enough, as it already holds seven runs of each of the three timed commands, and
// a further one would only overwrite the counters.
BENCHMARK(BM_LanczosAgainstImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CatmullRomOcrEnlarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeGreyPngPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToRgbGreyPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateRgbPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpegGreyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegDirectEncodeGreyPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qc

BENCHMARK_MAIN();
