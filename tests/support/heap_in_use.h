// How far the heap in use rose while a job ran: what a mechanism holds at
// once, as opposed to what it allocates and frees in turn.
#pragma once

#include <cstddef>
#include <functional>

namespace launcher::test {

// Runs job on the calling thread while another thread samples the bytes the
// allocator has handed out (all threads' pools together) every millisecond;
// answers the highest sample less the one taken before the job started.
std::size_t peak_heap_growth_bytes(const std::function<void()>& job);

}  // namespace launcher::test
