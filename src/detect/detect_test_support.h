// Test support for the tests of panel records and of what reads them: a panel of a given size at
// the corner of its page, with the confidence its flags give.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "detect/panel.h"

namespace qc::test {

inline Panel panel(uint32_t w, uint32_t h, std::vector<PanelFlag> flags = {}) {
  Panel p;
  p.w = w;
  p.h = h;
  p.confidence = flags_confidence(flags);
  p.flags = std::move(flags);
  return p;
}

}  // namespace qc::test
