// Jobs in child processes of their own, released at the same moment, for
// what several running instances do to shared files at once. A child only
// runs its job and ends with _exit, so nothing of the parent's test state is
// torn down twice; it must not use the runtime (its threads stay behind).
#pragma once

#include <functional>

namespace launcher::test {

// Runs job(0) .. job(count - 1), each in a child, all let go together;
// answers how many children ended with their job answering true.
int run_forked_at_once(int count, const std::function<bool(int index)>& job);

}  // namespace launcher::test
