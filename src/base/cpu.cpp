#include "base/cpu.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace qc {

size_t usable_cpu_count() {
  // The mask is sized for the machine's CPU numbers, which can exceed the count of CPUs on line;
  // grow it while the kernel says it is too small.
  for (size_t slots = std::max<size_t>(1024, std::thread::hardware_concurrency()); slots <= (1u << 20);
       slots *= 2) {
    cpu_set_t* set = CPU_ALLOC(slots);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(slots);
    CPU_ZERO_S(bytes, set);
    const bool ok = sched_getaffinity(0, bytes, set) == 0;
    const int count = ok ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (ok) return static_cast<size_t>(std::max(1, count));
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace qc
