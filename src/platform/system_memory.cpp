#include "platform/system_memory.h"

#include <sys/sysinfo.h>

namespace launcher::platform {

std::optional<std::uint64_t> total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace launcher::platform
