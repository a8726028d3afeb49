// An axis-aligned rectangle in pixels: top-left corner and size.
#pragma once

#include <cstdint>

namespace qc {

struct PixelRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace qc
