// Word recognition over 20 generated lettered pages: pages per second on all cores, and the share of
// a page's time that is our own work (grey copy, enlargement, PNG encoding, table reading) rather
// than Tesseract's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/unicode.h"
#include "base/work_pool.h"
#include "image/encode.h"
#include "image/image.h"
#include "ocr/ocr_page.h"
#include "ocr/tesseract_process.h"

namespace qc {
namespace {

constexpr int kPageCount = 20;
constexpr uint32_t kPageWidth = 1200;
constexpr uint32_t kPageHeight = 1800;

const char* const kLines[] = {"WHERE DID YOU PUT", "THE MAP OF THE", "OLD HARBOUR TOWN?", "I NEVER SAW IT",
                              "BEFORE TODAY!", "LOOK OUT BEHIND", "THE WALL, QUICK!", "WE HAVE TO LEAVE",
                              "BEFORE THE STORM", "REACHES THE COAST"};

// An RGB page with six balloons of three lines each, the words varying from page to page.
Image lettered_page(int index) {
  // The page is drawn by an external convert process, whose arguments are built up balloon by
  // balloon and which sends raw samples back through its standard output.
  ProcessSpec spec;
  spec.program = "convert";
  spec.args = {"-size", std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight), "xc:white",
               "-font", "DejaVu-Sans-Bold", "-pointsize", "30"};
  for (int balloon = 0; balloon < 6; ++balloon) {
    // Balloons fill a grid of two columns and three rows: x is 60 or 620 and y is 120, 680 or
    // 1240, so balloon 5 starts at 620, 1240.
    const int x = 60 + (balloon % 2) * 560;
    const int y = 120 + (balloon / 2) * 560;
    std::string text;
    // The doubled backslash passes a backslash and an n to convert, which breaks the line there
    // itself. The index wraps round the ten lines: page 0, balloon 3 takes entries 9, 0 and 1.
    for (int line = 0; line < 3; ++line)
      text += std::string(line ? "\\n" : "") + kLines[(index + balloon * 3 + line) % std::size(kLines)];
    spec.args.insert(spec.args.end(), {"-annotate", "+" + std::to_string(x) + "+" + std::to_string(y), text});
  }
  // The rgb format has no header, and depth 8 gives one byte per channel, so the output can be
  // used as pixel samples directly.
  spec.args.insert(spec.args.end(), {"-depth", "8", "rgb:-"});
  spec.error = StreamMode::Inherit;
  auto drawn = run_process(std::move(spec));
  if (!drawn || drawn->exit_code != 0) std::abort();
  std::vector<uint8_t> samples(drawn->output.begin(), drawn->output.end());
  // A full page is 1200 x 1800 x 3 = 6480000 bytes. Any other size would not match the dimensions
  // given to the Image below.
  if (samples.size() != size_t{kPageWidth} * kPageHeight * 3) std::abort();
  return Image{kPageWidth, kPageHeight, PixelLayout::Rgb, std::move(samples)};
}

const std::vector<Image>& pages() {
  // Drawn on the first call and shared by both benchmarks afterwards, so that first caller pays
  // for twenty convert runs.
  static const std::vector<Image> generated = [] {
    std::vector<Image> list;
    for (int i = 0; i < kPageCount; ++i) list.push_back(lettered_page(i));
    return list;
  }();
  return generated;
}

void BM_RecognisePagesAllCores(benchmark::State& state) {
  const std::vector<Image>& list = pages();
  size_t words = 0;
  for (auto _ : state) {
    auto result = parallel_map(list.size(), [&](size_t i) { return run_ocr_page(list[i], "eng"); });
    if (!result) state.SkipWithError(result.error().text().c_str());
    else
      for (const auto& page_words : *result) words += page_words.size();
  }
  // kIsRate divides the page total by the elapsed time, which is wall time here because of
  // UseRealTime. Two iterations of 20 pages count as 40.
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * list.size()), benchmark::Counter::kIsRate);
  state.counters["words_per_page"] =
      static_cast<double>(words) / static_cast<double>(state.iterations() * list.size());
  state.counters["workers"] = static_cast<double>(worker_count());
}
// The work is spread over the pool, so wall time is the measure that reflects all cores.
BENCHMARK(BM_RecognisePagesAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The steps of run_ocr_page one page after another, timed apart: everything but the Tesseract run
// is our own share.
void BM_OwnShareOfAPage(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration own{};
  Clock::duration tesseract{};
  for (auto _ : state) {
    for (const Image& page : pages()) {
      const auto start = Clock::now();
      const float enlargement = ocr_enlargement(page.height);
      // Declared outside the call because working is a reference that is still read after
      // Tesseract has run.
      Image storage;
      const Image& working = ocr_working_image(page, enlargement, storage);
      const auto png = ocr_png(working);
      const auto prepared = Clock::now();
      const auto run = run_tesseract_process("tesseract", tesseract_ocr_args("eng"), *png,
                                             StreamMode::Null, "running tesseract");
      const auto recognised = Clock::now();
      benchmark::DoNotOptimize(ocr_words_of_table(to_valid_utf8(run->output), working, enlargement));
      const auto parsed = Clock::now();
      // Own time is the two stretches on either side of the process run; starting that process and
      // waiting for it count as Tesseract's.
      own += (prepared - start) + (parsed - recognised);
      tesseract += recognised - prepared;
    }
  }
  const double own_ms = std::chrono::duration<double, std::milli>(own).count();
  const double tesseract_ms = std::chrono::duration<double, std::milli>(tesseract).count();
  const double pages_run = static_cast<double>(state.iterations() * kPageCount);
  state.counters["own_ms_per_page"] = own_ms / pages_run;
  state.counters["tesseract_ms_per_page"] = tesseract_ms / pages_run;
  // With 50 ms of own work and 950 ms of Tesseract per page this gives 5.
  state.counters["own_share_percent"] = 100.0 * own_ms / (own_ms + tesseract_ms);
}
BENCHMARK(BM_OwnShareOfAPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace qc

BENCHMARK_MAIN();
