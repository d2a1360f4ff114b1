// Jobs in child processes of their own, released at the same moment, for
// what several running instances do to shared files at once. A child only
// runs its job and ends with _exit, so nothing of the parent's test state is
// torn down twice; it must not use the runtime (its threads stay behind).
#pragma once

#include <filesystem>
#include <functional>

namespace launcher::test {

// Runs job(0) .. job(count - 1), each in a child, all let go together;
// answers how many children ended with their job answering true.
int run_forked_at_once(int count, const std::function<bool(int index)>& job);

// Runs job in a child of its own and answers how far the child's peak
// resident memory rose while it ran, in KiB, or -1 when the child could
// not report. What the job allocates and touches shows; what the parent
// holds does not.
long peak_memory_growth_kib(const std::function<void()>& job);

// Runs job in a child of its own as a user whom file permissions bind, and
// answers whether it answered true: as the caller, or when the caller is
// root (whom no mode keeps out) as another user, who is first given every
// entry under `tree` so that only the modes set there keep them out.
bool run_forked_as_player(const std::filesystem::path& tree, const std::function<bool()>& job);

}  // namespace launcher::test
