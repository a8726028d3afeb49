/*
 * Reads the process's memory limits from /proc and getrlimit, and reduces them to one byte budget.
 * A limit that cannot be read is left absent and does not bound the result.
 */
#include "base/memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text.h"
#include "base/unicode.h"

namespace qc {
namespace {

// A file that cannot be opened gives an empty string, in which parse_kb_field() finds no field.
std::string read_proc_file(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<uint64_t> parse_kb_field(std::string_view text, std::string_view name) {
  constexpr uint64_t kKibibyte = 1024;
  for (std::string_view line : split_lines(text)) {
    // The colon must follow the name directly, so "Mem" does not match "MemAvailable:". The length
    // test keeps that index inside the line.
    if (line.size() <= name.size() || !line.starts_with(name) || line[name.size()] != ':') continue;
    std::string_view rest = trim_white_space(line.substr(name.size() + 1));
    if (!rest.ends_with("kB")) return std::nullopt;
    const auto value = parse_decimal(trim_white_space(rest.substr(0, rest.size() - 2)));
    // Refuses a number whose product with 1024 would overflow.
    if (!value || *value > UINT64_MAX / kKibibyte) return std::nullopt;
    return *value * kKibibyte;
  }
  return std::nullopt;
}

uint64_t memory_budget(const MemoryLimits& limits, uint64_t workers) {
  uint64_t room = UINT64_MAX;
  if (limits.available_ram) room = *limits.available_ram;
  if (limits.address_space) {
    const uint64_t taken = limits.address_space_used + workers * kWorkerAddressSpace;
    // With a 4096 MiB limit, 1024 MiB used and 8 workers at 72 MiB, 2496 MiB is left and the
    // budget is 1872 MiB. When more is taken than allowed, the room is 0 instead of wrapping
    // around.
    room = std::min(room, *limits.address_space > taken ? *limits.address_space - taken : 0);
  }
  if (room == UINT64_MAX) return room;
  // Dividing first avoids overflow and rounds down: 10 gives 6.
  return room / 4 * 3;
}

MemoryLimits current_memory_limits() {
  MemoryLimits limits;
  limits.available_ram = parse_kb_field(read_proc_file("/proc/meminfo"), "MemAvailable");
  rlimit address_space{};
  if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    limits.address_space = address_space.rlim_cur;
    limits.address_space_used = parse_kb_field(read_proc_file("/proc/self/status"), "VmSize").value_or(0);
  }
  return limits;
}

}  // namespace qc
