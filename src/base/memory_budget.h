// How much memory the pages in flight may hold at once.
//
// A stage that decodes pages on every worker at once can ask for more memory than the process may
// have, and a page that fails for want of memory is lost work, not an unreadable page. The work
// pool admits items only while their estimated sizes fit the budget computed here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qc {

// What bounds the process's memory; an absent bound does not limit.
struct MemoryLimits {
  std::optional<uint64_t> available_ram;      // MemAvailable of /proc/meminfo
  std::optional<uint64_t> address_space;      // RLIMIT_AS
  uint64_t address_space_used = 0;            // VmSize of /proc/self/status
};

// The address space each worker takes before it holds any page: its stack and the malloc arena
// that glibc reserves for it.
inline constexpr uint64_t kWorkerAddressSpace = uint64_t{72} << 20;

// The bytes that the items in flight may hold: three quarters of the smaller of the available RAM
// and the address space left once `workers` workers are running (the rest covers what estimates
// miss: library state, allocator slack, encoded copies). No bound gives UINT64_MAX.
uint64_t memory_budget(const MemoryLimits& limits, uint64_t workers);

// The limits of this process now.
MemoryLimits current_memory_limits();

// A "Name:   123 kB" field of /proc/meminfo or /proc/self/status, in bytes.
std::optional<uint64_t> parse_kb_field(std::string_view text, std::string_view name);

}  // namespace qc
