#include "platform/usable_cores.h"

#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

namespace launcher::platform {
namespace {

// What the process may use, as taskset or a container sets it, not what the
// machine has. The affinity is set on a thread of the test's own, which
// the call reads, so the rest of the suite keeps every core.
TEST(UsableCores, CountsTheCoresTheAffinityAllows) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int first = [&] {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) return cpu;
    return -1;
  }();
  ASSERT_GE(first, 0);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&allowed)));

  unsigned on_one = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) on_one = usable_cores();
  });
  pinned.join();
  EXPECT_EQ(on_one, 1u);
}

}  // namespace
}  // namespace launcher::platform
