// The desktop's default handler for links and folders (xdg-open, as the
// endpoints name it): how it is started and how its end reads.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "platform/child_process.h"

namespace launcher::platform {

// Starts the handler, looked up on PATH, with the target as its one argument;
// it reads nothing and writes to this program's own error output. Blocks: run
// it on the blocking pool. A handler that cannot be run gives the system's
// description of the error.
Result<ChildProcess> start_desktop_handler(const std::string& program, const std::string& target);

// How the handler ended, as the second half of a failure ("xdg-open exited
// with code 4"); none when it succeeded.
std::optional<std::string> desktop_handler_failure(const std::string& program, const ExitStatus& status);

}  // namespace launcher::platform
