#include "base/cpu.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/work_pool.h"

namespace qc {
namespace {

// Narrows the calling thread (and so the threads it starts) to some of its CPUs, as taskset does
// for a whole process, and puts the old mask back at the end.
class CpuMaskScope {
 public:
  CpuMaskScope() { CPU_ZERO(&old_); sched_getaffinity(0, sizeof old_, &old_); }
  ~CpuMaskScope() { sched_setaffinity(0, sizeof old_, &old_); }

  // The first `count` CPUs of the old mask; false when it has fewer.
  bool keep(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
      if (CPU_ISSET(cpu, &old_)) {
        CPU_SET(cpu, &set);
        ++kept;
      }
    }
    return kept == count && sched_setaffinity(0, sizeof set, &set) == 0;
  }

 private:
  cpu_set_t old_;
};

size_t threads_running(size_t items) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  run_items(
      items, {},
      [&](size_t) {
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
        return true;
      },
      [](size_t, Error) {});
  return seen.size();
}

TEST(UsableCpus, FollowTheAffinityMaskNotTheMachine) {
  for (int count : {1, 2}) {
    CpuMaskScope scope;
    if (!scope.keep(count)) GTEST_SKIP() << "fewer than " << count << " CPUs to run on";
    EXPECT_EQ(usable_cpu_count(), static_cast<size_t>(count));
    EXPECT_EQ(worker_count(), static_cast<size_t>(count));
    EXPECT_LE(threads_running(200), static_cast<size_t>(count));
  }
}

}  // namespace
}  // namespace qc
