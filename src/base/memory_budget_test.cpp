/*
 * Checks the reading of kilobyte fields from proc-style text, the budget worked out from limits
 * and a worker count, and, on the running system, that available RAM is reported at all.
 */
#include "base/memory_budget.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(MemoryBudget, ReadsKilobyteFieldsOfProcFiles) {
  const std::string meminfo = "MemTotal:       24680652 kB\nMemFree:  100 kB\nMemAvailable:   11245224 kB\n";
  EXPECT_EQ(parse_kb_field(meminfo, "MemAvailable"), uint64_t{11245224} * 1024);
  EXPECT_EQ(parse_kb_field(meminfo, "MemFree"), 100u * 1024);
  // The name must match whole: "Mem" begins all three field names here and still finds nothing.
  EXPECT_EQ(parse_kb_field(meminfo, "Mem"), std::nullopt);
  EXPECT_EQ(parse_kb_field("VmSize:\t  2048 kB\n", "VmSize"), 2u * kMiB);
  EXPECT_EQ(parse_kb_field("VmSize: lots\n", "VmSize"), std::nullopt);
  EXPECT_EQ(parse_kb_field("", "VmSize"), std::nullopt);
}

// With 4000 MiB of RAM as the only bound the budget is 3000 MiB. With both bounds the smaller
// counts: 400 MiB of RAM against 1680 MiB of address space gives 300.
TEST(MemoryBudget, IsThreeQuartersOfTheTighterBound) {
  struct Case {
    MemoryLimits limits;
    uint64_t workers;
    uint64_t budget;
  } cases[] = {
      {{}, 8, UINT64_MAX},
      {{4000 * kMiB, std::nullopt, 0}, 8, 3000 * kMiB},
      // 2500 MiB of address space, 100 used, 10 workers of 72: 1680 left.
      {{8000 * kMiB, 2500 * kMiB, 100 * kMiB}, 10, 1260 * kMiB},
      {{400 * kMiB, 2500 * kMiB, 100 * kMiB}, 10, 300 * kMiB},
      // No room left at all: nothing but lone items.
      {{std::nullopt, 500 * kMiB, 400 * kMiB}, 10, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(memory_budget(c.limits, c.workers), c.budget);
}

TEST(MemoryBudget, TheProcessLimitsAreRead) {
  const MemoryLimits limits = current_memory_limits();
  ASSERT_TRUE(limits.available_ram);
  EXPECT_GT(*limits.available_ram, 0u);
}

}  // namespace
}  // namespace qc
