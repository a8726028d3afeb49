/*
 * Runs parallel_map and parallel_for_each on real worker threads and checks result order, error
 * choice, exceptions and admission. Jobs and on_take callbacks leave marks in atomics, or in
 * totals behind a mutex, which the test thread reads after the call; that works because a stage
 * returns only once the items it took up have finished. Sleeps inside the jobs make items overlap
 * or end out of order.
 */
#include "base/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace qc {
namespace {

using namespace std::chrono_literals;

TEST(WorkPool, MapKeepsItemOrderAndAdvancesBeforeEachJob) {
  constexpr size_t kCount = 64;
  std::vector<std::atomic<bool>> taken(kCount);
  auto results = parallel_map(
      kCount,
      [&](size_t i) -> Result<std::string> {
        // Returned as an error rather than asserted here, so that a late on_take becomes the
        // stage's error, whose text the assertion below prints.
        if (!taken[i]) return fail("item {} ran before it was taken up", i);
        // Item 0 sleeps 64 * 20 = 1280 microseconds and item 63 only 20, so later items tend to
        // finish first and results gathered in order of completion would be misplaced.
        std::this_thread::sleep_for(std::chrono::microseconds((kCount - i) * 20));
        return fmt::format("page {}", i);
      },
      [&](size_t i) { taken[i] = true; });
  ASSERT_TRUE(results) << results.error().text();
  ASSERT_EQ(results->size(), kCount);
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ((*results)[i], fmt::format("page {}", i));
}

TEST(WorkPool, EmptyStageFinishesAtOnce) {
  std::atomic<int> calls{0};
  auto results = parallel_map(
      0, [&](size_t) -> Result<int> { return ++calls; }, [&](size_t) { ++calls; });
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->empty());
  // The job fails if it is ever called, so a successful status shows that it was not.
  EXPECT_TRUE(parallel_for_each(0, [&](size_t) -> Status { return fail("ran"); }));
  EXPECT_EQ(calls, 0);
}

TEST(WorkPool, StopsTakingItemsAfterAnErrorAndFinishesThoseUnderWay) {
  constexpr size_t kCount = 2000;
  std::atomic<size_t> taken{0};
  std::atomic<size_t> finished{0};
  auto results = parallel_map(
      kCount,
      [&](size_t i) -> Result<size_t> {
        std::this_thread::sleep_for(200us);
        // Counted before the failing return, so item 5 is in both totals and they match only if
        // the stage waited for the items under way.
        ++finished;
        if (i == 5) return fail("page 5 is broken");
        return i;
      },
      [&](size_t) { ++taken; });
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().text(), "page 5 is broken");
  EXPECT_EQ(finished.load(), taken.load());
  EXPECT_LT(taken.load(), kCount);
}

// Item 7 fails at once; item 2 fails only after it, so the first error stored is item 7's while
// the first in item order is item 2's.
Status seven_fails_before_two(size_t i, std::atomic<bool>& seven_failed) {
  if (i == 7) {
    seven_failed = true;
    return fail("seven");
  }
  if (i == 2) {
    // The wait is bounded at 5000 rounds of 1 ms, so item 2 still ends if item 7 never runs beside
    // it.
    for (int k = 0; k < 5000 && !seven_failed; ++k) std::this_thread::sleep_for(1ms);
    // Item 7's error is stored just after it sets the mark: give it ample time to get there.
    std::this_thread::sleep_for(200ms);
    return fail("two");
  }
  return {};
}

TEST(WorkPool, MapKeepsTheFirstErrorStored) {
  // A single worker would sit in item 2 until its wait ran out, and "two" would be stored before
  // item 7 was taken up.
  if (worker_count() < 2) GTEST_SKIP() << "needs two workers";
  std::atomic<bool> seven_failed{false};
  auto results = parallel_map(10, [&](size_t i) -> Result<int> {
    QC_TRY(seven_fails_before_two(i, seven_failed));
    return 0;
  });
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().text(), "seven");
}

TEST(WorkPool, ForEachReportsTheFailureFirstInItemOrder) {
  if (worker_count() < 2) GTEST_SKIP() << "needs two workers";
  std::atomic<bool> seven_failed{false};
  // Items are taken up in order, so item 2 is already under way when item 7 fails and still runs
  // to its end. Both errors then exist, and the lower index wins although it came later.
  auto status =
      parallel_for_each(10, [&](size_t i) { return seven_fails_before_two(i, seven_failed); });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "two");
}

TEST(WorkPool, ForEachRunsEveryItemOnce) {
  constexpr size_t kCount = 500;
  // One counter per item, because in a single sum a skipped item and a repeated one would cancel
  // out.
  std::vector<std::atomic<int>> runs(kCount);
  std::atomic<size_t> taken{0};
  EXPECT_TRUE(parallel_for_each(
      kCount, [&](size_t i) -> Status { ++runs[i]; return {}; }, [&](size_t) { ++taken; }));
  EXPECT_EQ(taken.load(), kCount);
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(WorkPool, AThrowingJobBecomesTheStageError) {
  auto results = parallel_map(3, [](size_t i) -> Result<int> {
    if (i == 1) throw std::runtime_error("decoder blew up");
    return static_cast<int>(i);
  });
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().text(), "decoder blew up");
  auto status = parallel_for_each(3, [](size_t) -> Status { throw std::bad_alloc(); });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "out of memory");
  EXPECT_EQ(status.error().code(), ErrorCode::OutOfMemory);
  // parallel_map hands run_items its own exception callback, so the error code is checked on this
  // path too.
  auto mapped = parallel_map(3, [](size_t) -> Result<int> { throw std::bad_alloc(); });
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error().code(), ErrorCode::OutOfMemory);
}

// Runs items of the given costs under the budget, each holding its cost for a moment, and returns
// the most cost and the most items that were under way at once, with the largest item's company.
struct Peak {
  uint64_t cost = 0;
  size_t items = 0;
  size_t beside_largest = 0;
  std::set<std::thread::id> threads;
};
Peak run_with_costs(const std::vector<uint64_t>& costs, uint64_t budget) {
  std::mutex mutex;
  uint64_t cost = 0;
  size_t items = 0;
  Peak peak;
  // With equal costs this is the first item, index 0.
  const size_t largest = std::max_element(costs.begin(), costs.end()) - costs.begin();
  auto status = parallel_for_each(
      costs.size(),
      [&](size_t i) -> Status {
        {
          std::lock_guard lock(mutex);
          cost += costs[i];
          ++items;
          peak.cost = std::max(peak.cost, cost);
          peak.items = std::max(peak.items, items);
          peak.threads.insert(std::this_thread::get_id());
        }
        // The lock is released during the sleep; held throughout, it would let only one item in at
        // a time and hide any overlap.
        std::this_thread::sleep_for(5ms);
        {
          std::lock_guard lock(mutex);
          if (i == largest) peak.beside_largest = std::max(peak.beside_largest, items - 1);
          cost -= costs[i];
          --items;
        }
        return {};
      },
      {}, Admission{costs, budget});
  EXPECT_TRUE(status);
  return peak;
}

TEST(WorkPool, AdmissionKeepsTheItemsUnderWayWithinTheBudget) {
  if (worker_count() < 2) GTEST_SKIP() << "needs two workers";
  // Two items of cost 4 hold 8 of the 10; a third would make 12 and has to wait.
  const Peak peak = run_with_costs(std::vector<uint64_t>(24, 4), 10);
  EXPECT_LE(peak.cost, 10u);
  EXPECT_LE(peak.items, 2u);
  // Workers that could only wait are not started.
  EXPECT_LE(peak.threads.size(), 2u);
  // Without a budget every worker may hold an item.
  const Peak free = run_with_costs(std::vector<uint64_t>(24, 4), UINT64_MAX);
  EXPECT_GE(free.items, 1u);
}

TEST(WorkPool, AnItemLargerThanTheBudgetRunsAlone) {
  if (worker_count() < 2) GTEST_SKIP() << "needs two workers";
  std::vector<uint64_t> costs(12, 1);
  // Item 5 must wait until items 0 to 4 have ended, and the later ones wait for it, since 100 + 1
  // exceeds 10.
  costs[5] = 100;
  const Peak peak = run_with_costs(costs, 10);
  EXPECT_EQ(peak.beside_largest, 0u);
  EXPECT_LE(peak.cost, 100u);
}

TEST(WorkPool, AFailureEndsAStageWhoseItemsWaitForAdmission) {
  std::atomic<size_t> ran{0};
  // Two items would cost 16 against a budget of 10, so the rest wait while item 0 runs. Its
  // failure must release those waiting workers, or the call would never return.
  auto status = parallel_for_each(
      20,
      [&](size_t i) -> Status {
        ++ran;
        if (i == 0) return fail("first");
        return {};
      },
      {}, Admission{std::vector<uint64_t>(20, 8), 10});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "first");
  EXPECT_LT(ran.load(), 20u);
}

}  // namespace
}  // namespace qc
