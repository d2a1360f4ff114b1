#include "main/open_in_explorer.h"

#include <fmt/format.h>

#include "core/endpoints.h"
#include "platform/child_process.h"
#include "runtime/child_exit.h"

namespace launcher {

Result<void> open_in_explorer(const App& app, const std::string& target) {
  platform::ProcessSpec spec{.program = endpoints(app).desktopOpener, .args = {target}, .search_path = true};
  auto child = platform::ChildProcess::start(spec, platform::Stdio::null, platform::Stdio::inherit);
  if (!child) return fail(fmt::format("Couldn't open {}: {}", target, child.error()));
  // Reaped when it ends, without a thread waiting for it: openers that stay
  // (a browser started by xdg-open) would otherwise hold the blocking pool.
  runtime::reap_when_exited(app.runtime().executor(), std::move(*child));
  return {};
}

}  // namespace launcher
