#include "base/work_pool.h"

#include <algorithm>
#include <atomic>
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
};

void work(Schedule& schedule, size_t count, const OnTake& on_take,
          const std::function<bool(size_t)>& run_item,
          const std::function<void(size_t, Error)>& report_exception) {
  while (!schedule.stopping.load(std::memory_order_acquire)) {
    const size_t i = schedule.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) return;
    bool ok = false;
    try {
      if (on_take) on_take(i);
      ok = run_item(i);
    } catch (const std::bad_alloc&) {
      report_exception(i, Error("out of memory"));
    } catch (const std::exception& e) {
      report_exception(i, Error(e.what()));
    }
    if (!ok) schedule.stopping.store(true, std::memory_order_release);
  }
}

}  // namespace

void run_items(size_t count, const OnTake& on_take, const std::function<bool(size_t)>& run_item,
               const std::function<void(size_t, Error)>& report_exception) {
  if (count == 0) return;
  Schedule schedule;
  auto body = [&] { work(schedule, count, on_take, run_item, report_exception); };
  {
    std::vector<std::jthread> workers;
    const size_t wanted = std::min(worker_count(), count);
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
                         const OnTake& on_take) {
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
      [&](size_t i, Error error) { errors[i] = std::move(error); });
  for (auto& error : errors) {
    if (error) return std::unexpected(std::move(*error));
  }
  return {};
}

}  // namespace qc
