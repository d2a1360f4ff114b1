#pragma once

#include <cstdint>
#include <optional>

namespace launcher::platform {

// The machine's total physical memory in bytes; none when the system does not
// report it.
std::optional<std::uint64_t> total_memory_bytes();

}  // namespace launcher::platform
