// How many descriptors this process holds: tests that end connections and
// tasks check that the count comes back to where it was.
#pragma once

#include <cstddef>
#include <filesystem>

namespace launcher::test {

inline std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Returns once every process-wide I/O thread has run what was queued on it
// before the call. An HTTP client that went away hands its curl handles to
// their I/O threads to be closed there (each holds a wake-up socket pair),
// so a count taken right after an earlier environment ended can still
// include them, and a machine under load lets them wait a while.
void settle_io_threads();

}  // namespace launcher::test
