// Rows of one page, strips with their scales, and the packing of strips onto output pages.
//
// Every number follows a fixed recipe in 32-bit floats (the order of operations matters for the
// worked cases at exact thresholds), so the expressions below are spelled out rather than folded.
#include "layout/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "layout/place_page.h"

namespace qc {
namespace {

// A rect joins the row when the rows overlap by at least this share of the shorter height.
constexpr float kRowOverlapShare = 0.6f;
// A row stays together while its common scale is at least this share of the target factor.
constexpr float kRowKeepShare = 0.9f;
// A wide panel is worth trying turned only when it falls short of this share of the target...
constexpr float kTryTurnShare = 0.95f;
// ...and is turned only when turning gains more than this factor.
constexpr float kTurnGain = 1.2f;

struct Area {
  float w;
  float h;
};

float available(uint32_t dimension, uint32_t margin) {
  const uint64_t both = 2 * uint64_t{margin};
  return dimension > both ? static_cast<float>(dimension - both) : 1.0f;
}

// Output pixels per source pixel that show a page at the readable scale of its printed size.
float target_factor(const LayoutSettings& settings, uint32_t page_height) {
  const float base =
      static_cast<float>(settings.ppi) * (settings.readable_scale * settings.print_height);
  return base / static_cast<float>(page_height);
}

struct Row {
  size_t first = 0;
  size_t count = 0;
  uint32_t top = 0;
  uint32_t bottom = 0;
};

bool joins_row(const Row& row, const PixelRect& rect) {
  const uint32_t rect_bottom = rect.y + rect.h;
  const int64_t overlap =
      int64_t{std::min(row.bottom, rect_bottom)} - int64_t{std::max(row.top, rect.y)};
  const uint32_t shorter = std::min(row.bottom - row.top, rect.h);
  const float overlap_f = overlap > 0 ? static_cast<float>(overlap) : 0.0f;
  return kRowOverlapShare * static_cast<float>(shorter) <= overlap_f;
}

std::vector<Row> rows_of(const std::vector<PixelRect>& rects) {
  std::vector<Row> rows;
  for (size_t i = 0; i < rects.size(); ++i) {
    const PixelRect& rect = rects[i];
    if (!rows.empty() && joins_row(rows.back(), rect)) {
      Row& row = rows.back();
      row.count += 1;
      row.top = std::min(row.top, rect.y);
      row.bottom = std::max(row.bottom, rect.y + rect.h);
    } else {
      rows.push_back(Row{i, 1, rect.y, rect.y + rect.h});
    }
  }
  return rows;
}

// One panel alone, at the largest scale up to `target` that fits the screen; turned when that is
// allowed, the panel falls clearly short of `target` upright, and turning gains enough.
LayoutRowCandidate single_panel_strip(const PixelRect& rect, size_t page, size_t index,
                                      float target, Area avail, bool rotate) {
  const float w = static_cast<float>(rect.w);
  const float h = static_cast<float>(rect.h);
  const float upright = std::fmin(std::fmin(target, avail.w / w), avail.h / h);
  if (rotate && rect.w > rect.h && upright < kTryTurnShare * target) {
    const float turned = std::fmin(std::fmin(target, avail.w / h), avail.h / w);
    if (turned > kTurnGain * upright) return LayoutRowCandidate{{rect}, page, index, turned, true};
  }
  return LayoutRowCandidate{{rect}, page, index, upright, false};
}

// The common scale of a row of two or more panels side by side.
float row_scale(std::span<const PixelRect> rects, float target, Area avail, float gap) {
  float sum_w = 0.0f;
  float max_h = 0.0f;
  for (const PixelRect& rect : rects) {
    sum_w += static_cast<float>(rect.w);
    max_h = std::fmax(max_h, static_cast<float>(rect.h));
  }
  const float gaps = static_cast<float>(rects.size() - 1) * gap;
  const float width_scale = (avail.w - gaps) / sum_w;
  return std::fmin(std::fmin(target, width_scale), avail.h / max_h);
}

void append_page_strips(const LayoutInputPage& input, size_t page, const LayoutSettings& settings,
                        Area avail, float gap, std::vector<LayoutRowCandidate>& strips) {
  const float target = target_factor(settings, input.page_height);
  const std::span<const PixelRect> all(input.rects);
  for (const Row& row : rows_of(input.rects)) {
    const auto members = all.subspan(row.first, row.count);
    if (row.count >= 2) {
      const float common = row_scale(members, target, avail, gap);
      if (common >= kRowKeepShare * target) {
        strips.push_back(
            LayoutRowCandidate{{members.begin(), members.end()}, page, row.first, common, false});
        continue;
      }
    }
    for (size_t i = 0; i < row.count; ++i) {
      strips.push_back(
          single_panel_strip(members[i], page, row.first + i, target, avail, settings.rotate));
    }
  }
}

// Stacks strips onto pages; each full page goes to layout_output_page.
class Packer {
 public:
  Packer(const LayoutSettings& settings, Area avail)
      : settings_(settings), avail_(avail), gap_(static_cast<float>(settings.gap)) {}

  void add(LayoutRowCandidate strip) {
    const float s_h = row_extent(strip, gap_).height;
    if (!current_.empty() && starts_new_page(strip, s_h)) finish();
    used_ = current_.empty() ? s_h : (used_ + gap_) + s_h;
    current_.push_back(std::move(strip));
  }

  std::vector<OutputPage> take_pages() && {
    finish();
    return std::move(pages_);
  }

 private:
  bool starts_new_page(const LayoutRowCandidate& strip, float s_h) const {
    const LayoutRowCandidate& last = current_.back();
    return strip.rotated || last.rotated || (settings_.page_break && last.page != strip.page) ||
           (used_ + gap_) + s_h > avail_.h;
  }

  void finish() {
    if (current_.empty()) return;
    pages_.push_back(layout_output_page(std::move(current_), settings_, avail_.w, avail_.h));
    current_.clear();
    used_ = 0.0f;
  }

  const LayoutSettings& settings_;
  Area avail_;
  float gap_;
  std::vector<LayoutRowCandidate> current_;
  float used_ = 0.0f;
  std::vector<OutputPage> pages_;
};

}  // namespace

StripExtent row_extent(const LayoutRowCandidate& strip, float gap) {
  if (strip.rotated) {
    const PixelRect& rect = strip.rects.front();
    return {static_cast<float>(rect.h) * strip.scale, static_cast<float>(rect.w) * strip.scale};
  }
  float sum = 0.0f;
  float height = 0.0f;
  for (const PixelRect& rect : strip.rects) {
    sum += static_cast<float>(rect.w) * strip.scale;
    height = std::fmax(height, static_cast<float>(rect.h) * strip.scale);
  }
  const float gaps = gap * static_cast<float>(strip.rects.size() - 1);
  return {gaps + sum, height};
}

std::vector<OutputPage> layout_pages(std::span<const LayoutInputPage> pages,
                                     const LayoutSettings& settings) {
  const Area avail{available(settings.width, settings.margin),
                   available(settings.height, settings.margin)};
  const float gap = static_cast<float>(settings.gap);
  std::vector<LayoutRowCandidate> strips;
  for (size_t page = 0; page < pages.size(); ++page) {
    append_page_strips(pages[page], page, settings, avail, gap, strips);
  }
  Packer packer(settings, avail);
  for (LayoutRowCandidate& strip : strips) packer.add(std::move(strip));
  return std::move(packer).take_pages();
}

}  // namespace qc
