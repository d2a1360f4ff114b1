// JSON text nested far deeper than any peer's real message. nlohmann copies,
// compares and dumps a value recursively, so a value this deep overflows the
// stack unless the reader refuses it first.
#pragma once

#include <cstddef>
#include <string>

namespace launcher::test {

// 100,000 levels, as a hostile peer might send (about 200 KB).
inline constexpr std::size_t kHostileDepth = 100'000;

inline std::string nested_arrays(std::size_t levels = kHostileDepth) {
  return std::string(levels, '[') + std::string(levels, ']');
}

}  // namespace launcher::test
