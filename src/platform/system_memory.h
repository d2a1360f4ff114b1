#pragma once

#include <cstdint>
#include <optional>

namespace launcher::platform {

// The machine's total physical memory in bytes; none when the system does not
// report it.
std::optional<std::uint64_t> total_memory_bytes();

// Hands the heap's free pages back to the system. The allocator keeps what
// was freed for reuse, in one pool per thread that allocated it; after a
// large piece of work (a launch's plan of thousands of files) those pools
// would otherwise hold its peak for the rest of the run. Takes a few
// milliseconds per GiB held: for the blocking pool.
void return_free_memory();

}  // namespace launcher::platform
