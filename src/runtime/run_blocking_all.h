// Several blocking jobs side by side, for work the kernel answers in
// parallel (thousands of metadata reads, say).
#pragma once

#include <functional>
#include <vector>

#include "runtime/runtime.h"

namespace launcher::runtime {

// Runs every job on the blocking pool at once, each on a thread of its own
// (see BlockingPool::post_side_by_side), and resumes the caller on its own
// executor once all of them have returned. Jobs must not throw.
Task<void> run_blocking_all(std::vector<std::move_only_function<void()>> jobs);

}  // namespace launcher::runtime
