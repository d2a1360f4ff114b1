#include "desktop/open_in_explorer.h"

#include <optional>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "platform/desktop_handler.h"
#include "runtime/child_exit.h"
#include "runtime/sync.h"

namespace launcher::desktop {

namespace {

using Verdict = std::optional<platform::ExitStatus>;  // none: still running after the wait

}  // namespace

runtime::Task<Result<void>> open_in_explorer(App app, std::string target, runtime::Duration wait) {
  const std::string program = endpoints(app).desktopOpener;
  auto start = [&program, &target] { return platform::start_desktop_handler(program, target); };
  auto child = co_await runtime::run_blocking(std::move(start));
  if (!child) co_return fail(fmt::format("Couldn't open {}: {}", target, child.error()));

  // The first verdict decides: the handler's end, or the wait running out.
  // The watch owns the handler and reaps it whenever it ends, with no thread
  // waiting: handlers that stay (a browser) would otherwise hold the pool.
  auto verdicts = std::make_shared<runtime::Queue<Verdict>>();
  auto executor = app.runtime().executor();
  runtime::spawn(executor, [verdicts, child = std::move(*child)]() mutable -> runtime::Task<void> {
    auto status = co_await runtime::wait_exited(child);
    verdicts->send(status);
  });
  auto timer = runtime::spawn(executor, [verdicts, wait]() -> runtime::Task<void> {
    co_await runtime::sleep_for(wait);
    verdicts->send(std::nullopt);
  });
  auto first = co_await verdicts->receive();
  verdicts->close();
  timer.abort();
  if (!first || !*first) co_return Result<void>{};
  if (auto failed = platform::desktop_handler_failure(program, **first))
    co_return fail(fmt::format("Couldn't open {}: {}", target, *failed));
  co_return Result<void>{};
}

}  // namespace launcher::desktop
