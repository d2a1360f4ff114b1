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

}  // namespace launcher::test
