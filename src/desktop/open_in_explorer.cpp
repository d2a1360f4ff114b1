#include "desktop/open_in_explorer.h"

#include <optional>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "platform/desktop_handler.h"
#include "runtime/child_exit.h"
#include "runtime/deadline.h"
#include "runtime/sync.h"

namespace launcher::desktop {

runtime::Task<Result<void>> open_in_explorer(App app, std::string target, runtime::Duration wait) {
  const std::string program = endpoints(app).desktopOpener;
  auto start = [&program, &target] { return platform::start_desktop_handler(program, target); };
  auto child = co_await runtime::run_blocking(std::move(start));
  if (!child) co_return fail(fmt::format("Couldn't open {}: {}", target, child.error()));

  // The handler's end, unless the wait runs out first. The watch owns the
  // handler and reaps it whenever it ends, with no thread waiting: handlers
  // that stay (a browser) would otherwise hold the pool.
  auto exits = std::make_shared<runtime::Queue<platform::ExitStatus>>();
  auto watch = [exits, child = std::move(*child)]() mutable -> runtime::Task<void> {
    auto status = co_await runtime::wait_exited(child);
    exits->send(status);
  };
  runtime::spawn_until_shutdown(app.runtime().executor(), std::move(watch));
  auto first = co_await runtime::within(wait, exits->receive());
  exits->close();
  if (!first || !*first) co_return Result<void>{};
  if (auto failed = platform::desktop_handler_failure(program, **first))
    co_return fail(fmt::format("Couldn't open {}: {}", target, *failed));
  co_return Result<void>{};
}

}  // namespace launcher::desktop
