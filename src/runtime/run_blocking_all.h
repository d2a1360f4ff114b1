// Several blocking jobs side by side, for work the kernel answers in
// parallel (thousands of metadata reads, say).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "runtime/runtime.h"

namespace launcher::runtime {

// Runs every job on the blocking pool at once, each on a thread of its own
// (see BlockingPool::post_side_by_side), and resumes the caller on its own
// executor once all of them have returned. Jobs must not throw.
Task<void> run_blocking_all(std::vector<std::move_only_function<void()>> jobs);

// Metadata reads (a look at a file, the opening of a folder) split into
// `parts` that must each stay whole (a folder's files, read through one
// open folder): how many jobs side by side they are worth. Fewer than
// kReadsPerJob reads do not pay for a job's hand-over, and past kReadJobs
// threads each more one mostly waits on the others in the kernel.
inline constexpr std::size_t kReadsPerJob = 256;
inline constexpr std::size_t kReadJobs = 4;
std::size_t metadata_read_jobs(std::size_t reads, std::size_t parts);

// Runs work(job, part) for every part below `parts`, spread over `jobs`
// jobs side by side (run_blocking_all): job j takes parts j, j + jobs,
// j + 2 jobs and so on, in that order. work must not throw.
Task<void> run_blocking_striped(std::size_t parts, std::size_t jobs,
                                std::function<void(std::size_t job, std::size_t part)> work);

}  // namespace launcher::runtime
