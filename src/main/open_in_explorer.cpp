#include "main/open_in_explorer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "core/endpoints.h"
#include "platform/child_process.h"
#include "runtime/runtime.h"

namespace launcher {

Result<void> open_in_explorer(const App& app, const std::string& target) {
  platform::ProcessSpec spec{.program = endpoints(app).desktopOpener, .args = {target}, .search_path = true};
  auto child = platform::ChildProcess::start(spec, platform::Stdio::null, platform::Stdio::inherit);
  if (!child) return fail(fmt::format("Couldn't open {}: {}", target, child.error()));
  boost::asio::post(runtime::blocking_pool(), [child = std::move(*child)]() mutable { child.wait(); });
  return {};
}

}  // namespace launcher
