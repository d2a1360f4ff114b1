/*
 * Runs the handler as a child process and words its exit status.
 */
#include "platform/desktop_handler.h"

#include <fmt/format.h>

namespace launcher::platform {

Result<ChildProcess> start_desktop_handler(const std::string& program, const std::string& target) {
  ProcessSpec spec{.program = program, .args = {target}, .search_path = true};
  return ChildProcess::start(spec, Stdio::null, Stdio::inherit);
}

std::optional<std::string> desktop_handler_failure(const std::string& program, const ExitStatus& status) {
  // An empty code is not equal to 0, so a handler ended by a signal passes both tests and reaches
  // the last line.
  if (status.code == 0) return std::nullopt;
  if (status.code) return fmt::format("{} exited with code {}", program, *status.code);
  return fmt::format("{} was ended by signal {}", program, status.signal.value_or(0));
}

}  // namespace launcher::platform
