// Waiting for a child process to end without holding a thread: the runtime
// watches the child's process descriptor, which becomes readable when the
// child exits, and reaps it then.
#pragma once

#include "platform/child_process.h"
#include "runtime/runtime.h"

namespace launcher::runtime {

// Waits until the child has exited and reaps it. Only on a kernel without
// process descriptors does a blocking-pool thread wait instead.
Task<platform::ExitStatus> wait_exited(platform::ChildProcess& child);

}  // namespace launcher::runtime
