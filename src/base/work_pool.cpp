#include "base/work_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "base/cpu.h"

namespace qc {

size_t worker_count() { return usable_cpu_count(); }

namespace {

struct Schedule {
  std::atomic<size_t> next{0};
  std::atomic<bool> stopping{false};
  // Admission: the summed costs of the items under way, guarded by the mutex.
  const Admission* admission = nullptr;
  std::mutex mutex;
  std::condition_variable released;
  uint64_t in_flight = 0;

  uint64_t cost(size_t i) const {
    const std::vector<uint64_t>& costs = admission->costs;
    return i < costs.size() ? costs[i] : 0;
  }
};

// The next item to take up; count or more when there is none (or the stage is stopping). With
// admission, waits until the next item fits the budget beside those under way, or none is.
size_t take_next(Schedule& schedule, size_t count) {
  if (schedule.admission == nullptr) return schedule.next.fetch_add(1, std::memory_order_relaxed);
  const uint64_t budget = schedule.admission->budget;
  std::unique_lock lock(schedule.mutex);
  schedule.released.wait(lock, [&] {
    const size_t i = schedule.next.load(std::memory_order_relaxed);
    if (schedule.stopping.load(std::memory_order_acquire) || i >= count) return true;
    const uint64_t used = schedule.in_flight;
    return used == 0 || (used <= budget && schedule.cost(i) <= budget - used);
  });
  if (schedule.stopping.load(std::memory_order_acquire)) return count;
  const size_t i = schedule.next.fetch_add(1, std::memory_order_relaxed);
  if (i < count) schedule.in_flight += schedule.cost(i);
  return i;
}

void release(Schedule& schedule, size_t i) {
  if (schedule.admission == nullptr) return;
  {
    std::lock_guard lock(schedule.mutex);
    schedule.in_flight -= schedule.cost(i);
  }
  schedule.released.notify_all();
}

// The most items that can be under way at once: the cheapest ones that fit the budget together,
// at least one. Workers beyond that would only wait, and each holds a stack and an allocator arena.
size_t most_at_once(const Admission& admission, size_t count) {
  if (admission.costs.empty()) return count;
  std::vector<uint64_t> costs(admission.costs.begin(),
                              admission.costs.begin() + std::min(count, admission.costs.size()));
  costs.resize(count, 0);
  std::sort(costs.begin(), costs.end());
  size_t fit = 0;
  uint64_t used = 0;
  while (fit < count && costs[fit] <= admission.budget - used) {
    used += costs[fit];
    ++fit;
  }
  return std::max<size_t>(fit, 1);
}

void work(Schedule& schedule, size_t count, const OnTake& on_take,
          const std::function<bool(size_t)>& run_item,
          const std::function<void(size_t, Error)>& report_exception) {
  while (!schedule.stopping.load(std::memory_order_acquire)) {
    const size_t i = take_next(schedule, count);
    if (i >= count) return;
    bool ok = false;
    try {
      if (on_take) on_take(i);
      ok = run_item(i);
    } catch (const std::bad_alloc&) {
      report_exception(i, out_of_memory());
    } catch (const std::exception& e) {
      report_exception(i, Error(e.what()));
    }
    if (!ok) schedule.stopping.store(true, std::memory_order_release);
    release(schedule, i);
  }
}

}  // namespace

void run_items(size_t count, const OnTake& on_take, const std::function<bool(size_t)>& run_item,
               const std::function<void(size_t, Error)>& report_exception,
               const Admission& admission) {
  if (count == 0) return;
  Schedule schedule;
  if (!admission.costs.empty()) schedule.admission = &admission;
  auto body = [&] { work(schedule, count, on_take, run_item, report_exception); };
  {
    std::vector<std::jthread> workers;
    const size_t wanted = std::min(worker_count(), most_at_once(admission, count));
    for (size_t k = 0; k < wanted; ++k) {
      try {
        workers.emplace_back(body);
      } catch (const std::system_error&) {
        break;  // the system has no more threads to give: go on with those already running
      }
    }
    if (workers.empty()) body();
  }  // the workers are joined here
}

Status parallel_for_each(size_t count, const std::function<Status(size_t)>& job,
                         const OnTake& on_take, const Admission& admission) {
  // Each failed item keeps its own error so that the first one in item order is reported.
  std::vector<std::optional<Error>> errors(count);
  run_items(
      count, on_take,
      [&](size_t i) {
        auto status = job(i);
        if (status) return true;
        errors[i] = std::move(status).error();
        return false;
      },
      [&](size_t i, Error error) { errors[i] = std::move(error); }, admission);
  for (auto& error : errors) {
    if (error) return std::unexpected(std::move(*error));
  }
  return {};
}

}  // namespace qc
