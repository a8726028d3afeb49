// Float-to-integer conversions: truncation toward zero unless the name says otherwise,
// a value that is not a number giving 0, values out of range saturating at the type's ends.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qc {

template <class Int>
Int saturating_cast(float v) {
  if (std::isnan(v)) return 0;
  // The largest float below 2^bits: comparing against the bound itself avoids the rounding of
  // the integer maximum to a float.
  const float upper = std::ldexp(1.0f, std::numeric_limits<Int>::digits);
  if (v >= upper) return std::numeric_limits<Int>::max();
  if constexpr (std::numeric_limits<Int>::is_signed) {
    if (v < -upper) return std::numeric_limits<Int>::min();
  } else {
    if (v <= 0.0f) return 0;
  }
  return static_cast<Int>(v);
}

template <class Int>
Int floor_cast(float v) {
  return saturating_cast<Int>(std::floor(v));
}
template <class Int>
Int ceil_cast(float v) {
  return saturating_cast<Int>(std::ceil(v));
}
// Rounds halves away from zero.
template <class Int>
Int round_cast(float v) {
  return saturating_cast<Int>(std::round(v));
}

}  // namespace qc
