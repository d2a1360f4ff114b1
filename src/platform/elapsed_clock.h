// A clock for how long something has been held: it counts from the
// computer's start, goes on while the computer sleeps, and no change of the
// wall clock (by the player, or a time service catching up) moves it.
#pragma once

#include <time.h>

#include <chrono>

namespace launcher::platform {

struct ElapsedClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ElapsedClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept {
    // The monotonic clock stands still while the computer sleeps: a token
    // that ran out during a night's sleep would still look fresh on it.
    timespec reading{};
    ::clock_gettime(CLOCK_BOOTTIME, &reading);
    return time_point(std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec));
  }
};

}  // namespace launcher::platform
