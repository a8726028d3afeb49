// The second round on a US comic page at 300 dpi (1988 x 3056) holding two doubtful panels: the two
// slanted top panels taken for one (it splits in two) and the wide bottom panel flagged as bigger
// than usual (it is confirmed). Reported per page, one thread; the median of the repetitions is the
// figure to read.
#include <benchmark/benchmark.h>

#include "refine/refine.h"
#include "support/page_gen.h"

namespace qc {
namespace {

constexpr uint32_t kPageWidth = 1988;
constexpr uint32_t kPageHeight = 3056;
constexpr int kRepetitions = 9;

struct Fixture {
  test::GeneratedPage page;
  std::vector<Panel> panels;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    test::PageStyle style;
    style.width = kPageWidth;
    style.height = kPageHeight;
    style.layout = PixelLayout::Rgb;
    style.paper = test::kTintedPaper;
    Fixture out{test::make_slanted_gutter_page(style), {}};
    const PixelRect& left = out.page.panels[0];
    const PixelRect& right = out.page.panels[1];
    const PixelRect& wide = out.page.panels[2];
    Panel joined;
    joined.x = left.x;
    joined.y = std::min(left.y, right.y);
    joined.w = right.x + right.w - left.x;
    joined.h = std::max(left.y + left.h, right.y + right.h) - joined.y;
    joined.flags = {PanelFlag::GutterLikeLine};
    joined.confidence = flags_confidence(joined.flags);
    Panel big{{PanelFlag::BiggerThanUsual}, std::nullopt, wide.x, wide.y, wide.w, wide.h, 0.55f};
    out.panels = {std::move(joined), std::move(big)};
    return out;
  }();
  return f;
}

void BM_RefinePage(benchmark::State& state) {
  const Fixture& f = fixture();
  size_t pieces = 0;
  for (auto _ : state) {
    RefineResult result = refine_page(f.page.image, f.panels, false, 0.004f);
    pieces = result.pieces;
    benchmark::DoNotOptimize(result.panels.data());
  }
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_RefinePage)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// The page-wide grid alone (grey copy, downscale, paper level, masks): the part every refined
// page pays before any search.
void BM_BuildRefineGrid(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    RefineGrid grid = build_refine_grid(f.page.image);
    benchmark::DoNotOptimize(grid.ink.data());
  }
}
BENCHMARK(BM_BuildRefineGrid)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

}  // namespace
}  // namespace qc

BENCHMARK_MAIN();
