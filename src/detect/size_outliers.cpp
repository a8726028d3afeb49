/*
 * Works in two passes: the first gathers the shares of all panels and sorts them to find the
 * median, the second measures panels against it and edits them in place through the borrowed
 * spans. A page with a single panel counts towards the median but is never flagged.
 */
#include "detect/size_outliers.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace qc {
namespace {

constexpr float kMuchBiggerRatio = 2.5f;
constexpr float kBiggerRatio = 1.5f;

float area_fraction(const Panel& panel, const PanelsOnPage& page) {
  const auto panel_area = static_cast<float>(uint64_t{panel.w} * panel.h);
  const auto page_area = static_cast<float>(static_cast<uint32_t>(page.width * page.height));
  return panel_area / page_area;
}

// A signed key whose order is the IEEE 754 total order of the floats.
int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<int32_t>(v);
  // For a negative float the mask is 0x7FFFFFFF, which reverses the order of magnitudes; otherwise
  // it is 0. NaN thus gets a fixed place, where plain < would break std::sort's ordering
  // requirement.
  return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
}

void add_flag_once(Panel& panel, PanelFlag flag) {
  // Returning here also keeps a repeated run from multiplying the same factor in twice.
  if (panel.has_flag(flag)) return;
  panel.flags.push_back(flag);
  panel.confidence *= panel_flag_factor(flag);
}

}  // namespace

std::vector<float> collect_panel_area_fractions(std::span<const PanelsOnPage> pages) {
  std::vector<float> fractions;
  for (const PanelsOnPage& page : pages)
    for (const Panel& panel : page.panels) fractions.push_back(area_fraction(panel, page));
  return fractions;
}

void flag_size_outliers(std::span<const PanelsOnPage> pages) {
  std::vector<float> fractions = collect_panel_area_fractions(pages);
  if (fractions.empty()) return;
  std::sort(fractions.begin(), fractions.end(),
            [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  // An even count takes the upper middle: index 2 of four.
  const float median = fractions[fractions.size() / 2];
  for (const PanelsOnPage& page : pages) {
    if (page.panels.size() < 2) continue;
    for (Panel& panel : page.panels) {
      // A NaN ratio fails both comparisons, so it flags nothing.
      const float ratio = area_fraction(panel, page) / median;
      if (ratio > kMuchBiggerRatio)
        add_flag_once(panel, PanelFlag::MuchBiggerThanUsual);
      else if (ratio > kBiggerRatio)
        add_flag_once(panel, PanelFlag::BiggerThanUsual);
    }
  }
}

}  // namespace qc
