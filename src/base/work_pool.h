// The work pool of the parallel stages: one worker per usable CPU, stopping at the first error.
//
// Items are numbered 0 to count-1. A worker checks the stop mark, takes up the next item, calls
// on_take(i) (where the caller advances its progress bar), then runs the job. When a job fails, its
// error is kept unless one is kept already, and no worker takes up a further item; items under way
// run to their end. A stage with no items finishes at once. Jobs run on worker threads: they must
// only read shared data and write their own result.
//
//   parallel_map      results in item order, or the first error stored
//   parallel_for_each no results; the error of the failing item that comes first in item order
//                     among those that ran
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace qc {

using OnTake = std::function<void(size_t)>;

// One worker per CPU this process may run on, at least one.
size_t worker_count();

// Bounds the memory of the items in flight. Item i is taken up only while the costs of the items
// under way plus costs[i] stay within budget, or when no item is under way, so that an item larger
// than the whole budget runs alone. Items are still taken up in order. Without costs, no bound.
struct Admission {
  std::vector<uint64_t> costs;  // an estimate of each item's peak bytes; missing ones cost nothing
  uint64_t budget = UINT64_MAX;
};

// The scheduling core of both forms. run_item returns false when the item failed, which stops the
// taking up of further items. Returns once every item taken up has finished. An item that throws
// counts as failed; report_exception receives its index and the exception's message.
void run_items(size_t count, const OnTake& on_take, const std::function<bool(size_t)>& run_item,
               const std::function<void(size_t, Error)>& report_exception,
               const Admission& admission = {});

// Keeps the first error offered. Every offer waits for the lock: a try-lock may fail even when no
// one holds it, and could then lose the stage's only error.
class FirstError {
 public:
  void offer(Error error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  std::optional<Error> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(error_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<Error> error_;
};

// job(i) returns Result<T>; the answer is every T in item order, or the first error stored.
template <class Job>
auto parallel_map(size_t count, Job&& job, const OnTake& on_take = {}, const Admission& admission = {})
    -> Result<std::vector<typename std::invoke_result_t<Job&, size_t>::value_type>> {
  using T = typename std::invoke_result_t<Job&, size_t>::value_type;
  std::vector<std::optional<T>> slots(count);
  FirstError first_error;
  run_items(
      count, on_take,
      [&](size_t i) {
        auto result = job(i);
        if (!result) {
          first_error.offer(std::move(result).error());
          return false;
        }
        slots[i].emplace(std::move(*result));
        return true;
      },
      [&](size_t, Error error) { first_error.offer(std::move(error)); }, admission);
  if (auto error = first_error.take()) return std::unexpected(std::move(*error));
  std::vector<T> results;
  results.reserve(count);
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

// job(i) returns Status.
Status parallel_for_each(size_t count, const std::function<Status(size_t)>& job,
                         const OnTake& on_take = {}, const Admission& admission = {});

}  // namespace qc
