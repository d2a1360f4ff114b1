/*
 * Asks the Linux kernel for the memory size and glibc to trim its heap.
 */
#include "platform/system_memory.h"

#include <malloc.h>
#include <sys/sysinfo.h>

namespace launcher::platform {

std::optional<std::uint64_t> total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  // totalram counts units of mem_unit bytes; widening first avoids 32-bit overflow.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

void return_free_memory() { ::malloc_trim(0); }

}  // namespace launcher::platform
