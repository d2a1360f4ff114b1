/*
 * Counts the cores in the calling thread's affinity mask, with the library's own figure as
 * fallback.
 */
#include "platform/usable_cores.h"

#include <sched.h>

#include <thread>

namespace launcher::platform {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // Answers 0 when the count can't be told, hence the floor of 1.
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace launcher::platform
