#include "detect/reading_order.h"

#include <algorithm>
#include <cstdint>

namespace qc {
namespace {

// How far an item may start before a band's end, as a share of the smaller size, and still open a
// new band: neighbouring bands may overlap a little.
constexpr float kBandOverlap = 0.15f;
// Share of the smaller height two items must overlap to sit in one fallback row.
constexpr float kRowOverlap = 0.5f;

enum class Axis { Y, X };

struct Span1d {
  uint32_t start;
  uint32_t size;
  uint32_t end() const { return start + size; }
};

Span1d along(const PixelRect& r, Axis axis) {
  return axis == Axis::Y ? Span1d{r.y, r.h} : Span1d{r.x, r.w};
}

using Indices = std::vector<size_t>;

void order_into(std::span<const PixelRect> rects, Indices items, bool rtl, Indices& out);

template <class KeyFn>
void stable_sort_by(Indices& items, KeyFn key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](size_t a, size_t b) { return key(a) < key(b); });
}

// Sorted by start, the last band is the only one a later item can reach back into, so the bands
// follow the overlap of the items' spans. Sorted by centre, a tall panel beside a stack would come
// after the stack's second panel and join its band, not the band of the top panel it overlaps.
std::vector<Indices> band_pass(std::span<const PixelRect> rects, Indices items, Axis axis) {
  stable_sort_by(items, [&](size_t i) {
    const Span1d s = along(rects[i], axis);
    return std::pair{s.start, s.size};
  });
  std::vector<Indices> bands;
  uint32_t band_end = 0;
  uint32_t band_min_size = 0;
  for (size_t i : items) {
    const Span1d s = along(rects[i], axis);
    if (!bands.empty()) {
      const uint32_t m = std::min(s.size, band_min_size);
      const float limit = static_cast<float>(band_end) + static_cast<float>(m) * -kBandOverlap;
      if (static_cast<float>(s.start) < limit) {
        bands.back().push_back(i);
        band_end = std::max(band_end, s.end());
        band_min_size = std::min(band_min_size, s.size);
        continue;
      }
    }
    bands.push_back({i});
    band_end = s.end();
    band_min_size = s.size;
  }
  return bands;
}

void order_fallback_rows(std::span<const PixelRect> rects, Indices items, bool rtl, Indices& out) {
  stable_sort_by(items, [&](size_t i) { return rects[i].y + rects[i].h / 2; });
  std::vector<Indices> rows;
  int64_t top = 0;
  int64_t bottom = 0;
  for (size_t i : items) {
    const PixelRect& r = rects[i];
    const int64_t y0 = r.y;
    const int64_t y1 = int64_t{r.y} + r.h;
    if (!rows.empty()) {
      const int64_t overlap = std::max<int64_t>(0, std::min(bottom, y1) - std::max(top, y0));
      const int64_t m = std::min<int64_t>(bottom - top, r.h);
      if (kRowOverlap * static_cast<float>(m) <= static_cast<float>(overlap)) {
        rows.back().push_back(i);
        top = std::min(top, y0);
        bottom = std::max(bottom, y1);
        continue;
      }
    }
    rows.push_back({i});
    top = y0;
    bottom = y1;
  }
  for (Indices& row : rows) {
    stable_sort_by(row, [&](size_t i) { return rects[i].x + rects[i].w / 2; });
    if (rtl) std::reverse(row.begin(), row.end());
    out.insert(out.end(), row.begin(), row.end());
  }
}

void order_into(std::span<const PixelRect> rects, Indices items, bool rtl, Indices& out) {
  if (items.size() < 2) {
    out.insert(out.end(), items.begin(), items.end());
    return;
  }
  for (Axis axis : {Axis::Y, Axis::X}) {
    std::vector<Indices> bands = band_pass(rects, items, axis);
    if (bands.size() < 2) continue;
    if (rtl && axis == Axis::X) std::reverse(bands.begin(), bands.end());
    for (Indices& band : bands) order_into(rects, std::move(band), rtl, out);
    return;
  }
  order_fallback_rows(rects, std::move(items), rtl, out);
}

}  // namespace

std::vector<size_t> reading_order(std::span<const PixelRect> rects, bool rtl) {
  Indices items(rects.size());
  for (size_t i = 0; i < items.size(); ++i) items[i] = i;
  Indices out;
  out.reserve(items.size());
  order_into(rects, std::move(items), rtl, out);
  return out;
}

}  // namespace qc
