/*
 * Runs tables of floats through the four conversions and compares each result with the expected
 * integer, for uint32_t and for int64_t. The rows concentrate on halves, negative values, values
 * that are not numbers and the ends of each range.
 */
#include "base/float_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace qc {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// One input with its expected result from each conversion, in the order saturating, floor, ceil,
// round.
template <class Int>
struct Case {
  float value;
  Int truncated;
  Int floored;
  Int ceiled;
  Int rounded;
};

template <class Int>
void expect_casts(std::span<const Case<Int>> cases) {
  for (const Case<Int>& c : cases) {
    // Adds the input value to a failure message, since the rows share the same four checks.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(saturating_cast<Int>(c.value), c.truncated);
    EXPECT_EQ(floor_cast<Int>(c.value), c.floored);
    EXPECT_EQ(ceil_cast<Int>(c.value), c.ceiled);
    EXPECT_EQ(round_cast<Int>(c.value), c.rounded);
  }
}

TEST(FloatCast, UnsignedTargets) {
  // For -0.6, floor and round both give -1, which an unsigned target turns into 0.
  const Case<uint32_t> cases[] = {
      {0.0f, 0, 0, 0, 0},
      {2.5f, 2, 2, 3, 3},
      {2.4f, 2, 2, 3, 2},
      {-0.6f, 0, 0, 0, 0},
      {-7.0f, 0, 0, 0, 0},
      {kNan, 0, 0, 0, 0},
      {-kInf, 0, 0, 0, 0},
      {kInf, kU32Max, kU32Max, kU32Max, kU32Max},
      // The largest float below 2^32 still converts; 2^32 itself saturates.
      {4294967040.0f, 4294967040u, 4294967040u, 4294967040u, 4294967040u},
      {4294967296.0f, kU32Max, kU32Max, kU32Max, kU32Max},
  };
  expect_casts<uint32_t>(cases);
}

TEST(FloatCast, SignedTargets) {
  // Halves move away from zero, so -2.5 rounds to -3 while -2.4 rounds to -2. 2^63 is one above
  // the int64_t maximum and saturates; -2^63 is exactly the minimum.
  const Case<int64_t> cases[] = {
      {-2.5f, -2, -3, -2, -3},
      {-2.4f, -2, -3, -2, -2},
      {2.5f, 2, 2, 3, 3},
      {kNan, 0, 0, 0, 0},
      {kInf, kI64Max, kI64Max, kI64Max, kI64Max},
      {-kInf, kI64Min, kI64Min, kI64Min, kI64Min},
      {std::ldexp(1.0f, 63), kI64Max, kI64Max, kI64Max, kI64Max},
      {-std::ldexp(1.0f, 63), kI64Min, kI64Min, kI64Min, kI64Min},
  };
  expect_casts<int64_t>(cases);
}

}  // namespace
}  // namespace qc
