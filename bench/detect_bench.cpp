// Panel detection speed on generated 1988 x 3056 comic pages of 4 to 9 panels.
//
// BM_DetectPanels: detect_panels alone on one core (decoding excluded), one benchmark per panel
// count; BM_DetectPanelsMedian: the median time per page over all of them.
// BM_DetectingStage: the Detecting stage on 100 JPEG pages in a temporary folder with all cores
// (decode + detect per page), next to decoding alone in the same run; reports pages per second of
// both and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/temp_dir.h"
#include "base/work_pool.h"
#include "detect/detect.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/image.h"
#include "support/page_gen.h"

namespace qc {
namespace {

constexpr uint32_t kPageW = 1988;
constexpr uint32_t kPageH = 3056;
constexpr size_t kStagePages = 100;

test::PageStyle bench_style(uint32_t seed) {
  test::PageStyle style;
  style.width = kPageW;
  style.height = kPageH;
  style.layout = PixelLayout::Rgb;
  style.seed = seed;
  return style;
}

void BM_DetectPanels(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const Image page = test::make_comic_page(bench_style(n), n).image;
  const DetectSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(detect_panels(page, settings));
  state.SetLabel(fmt::format("{} panels", n));
}
BENCHMARK(BM_DetectPanels)
    ->DenseRange(4, 9)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One figure over all panel counts: the median time of a detect_panels call, pages taken in turn.
void BM_DetectPanelsMedian(benchmark::State& state) {
  std::vector<Image> pages;
  for (uint32_t n = 4; n <= 9; ++n) pages.push_back(test::make_comic_page(bench_style(n), n).image);
  const DetectSettings settings;
  std::vector<double> ms;
  size_t next = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(detect_panels(pages[next++ % pages.size()], settings));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  state.counters["median_ms_per_page"] = ms[ms.size() / 2];
}
BENCHMARK(BM_DetectPanelsMedian)->Unit(benchmark::kMillisecond)->Iterations(120);

// The JPEG pages of the stage run, written once.
struct StageFolder {
  TempDir dir;
  std::vector<std::filesystem::path> files;
};

const StageFolder& stage_folder() {
  static const StageFolder folder = [] {
    StageFolder f{*TempDir::create(), {}};
    for (size_t i = 0; i < kStagePages; ++i) {
      const auto seed = static_cast<uint32_t>(i + 1);
      const Image page = test::make_comic_page(bench_style(seed), 4 + seed % 6).image;
      f.files.push_back(f.dir.path() / fmt::format("{:05}.jpg", i));
      if (!write_jpeg_file(page, f.files.back(), 90)) std::abort();
    }
    return f;
  }();
  return folder;
}

// Runs `work(file)` over the files in the work pool of the parallel stages.
template <class Work>
void parallel_over(const std::vector<std::filesystem::path>& files, Work work) {
  (void)parallel_for_each(files.size(), [&](size_t i) -> Status {
    work(files[i]);
    return {};
  });
}

double seconds_of(auto run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DetectingStage(benchmark::State& state) {
  const StageFolder& folder = stage_folder();
  const DetectSettings settings;
  double decode_s = 0;
  double stage_s = 0;
  for (auto _ : state) {
    decode_s += seconds_of([&] {
      parallel_over(folder.files, [](const auto& file) {
        benchmark::DoNotOptimize(load_page_image(file));
      });
    });
    stage_s += seconds_of([&] {
      parallel_over(folder.files, [&](const auto& file) {
        auto page = load_page_image(file);
        if (page) benchmark::DoNotOptimize(detect_panels(*page, settings));
      });
    });
  }
  const auto pages = static_cast<double>(state.iterations() * folder.files.size());
  state.counters["decode_pages_per_s"] = pages / decode_s;
  state.counters["stage_pages_per_s"] = pages / stage_s;
  state.counters["stage_over_decode"] = stage_s / decode_s;
}
BENCHMARK(BM_DetectingStage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace qc

BENCHMARK_MAIN();
