#include "updater/update_check.h"

#include <fmt/format.h>

#include "core/log_line.h"
#include "server/catalog_refresh.h"
#include "updater/bundle_check.h"
#include "updater/release_fetch.h"
#include "updater/update_endpoint.h"
#include "updater/updates.h"

namespace launcher::updater {
namespace {

// Sends a downloading status for the first piece and then once per whole
// percent, so a large bundle makes about a hundred events at most.
class ProgressReporter {
 public:
  ProgressReporter(Updates& updates, const App& app, std::string version)
      : updates_(updates), app_(app), version_(std::move(version)) {}

  void piece(std::uint64_t length, std::optional<std::uint64_t> total) {
    downloaded_ += length;
    std::uint8_t percent = 0;
    if (total && *total != 0) percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(100, downloaded_ * 100 / *total));
    if (last_sent_ && *last_sent_ == percent) return;
    last_sent_ = percent;
    set_update_status(updates_, app_, UpdateStatus::downloading(version_, updates_.config().current_version,
                                                                percent, downloaded_, total));
  }

 private:
  Updates& updates_;
  const App& app_;
  std::string version_;
  std::uint64_t downloaded_ = 0;
  std::optional<std::uint8_t> last_sent_;
};

runtime::Task<Result<void>> ask_and_download(App app, Updates& updates, std::string base) {
  const auto& config = updates.config();
  auto endpoint = CO_TRY(update_endpoint(base, {config.target, config.arch, config.current_version}));
  auto client = updates.client(app.runtime());

  auto asked = co_await ask_for_release(*client, endpoint, config);
  if (!asked) co_return fail(fmt::format("Couldn't ask the server: {}", asked.error()));
  if (!*asked) {
    set_update_status(updates, app, UpdateStatus::up_to_date());
    co_return Result<void>{};
  }
  ReleaseManifest release = std::move(**asked);

  set_update_status(updates, app, UpdateStatus::downloading(release.version, config.current_version, 0, 0, std::nullopt));
  ProgressReporter progress(updates, app, release.version);
  // Named before the co_await: g++ 12 destroys a lambda written inside one twice.
  PieceObserver on_piece = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
    progress.piece(length, total);
  };
  auto bundle = co_await download_bundle(*client, release.url, config.max_bundle_size, std::move(on_piece));
  Result<void> verified = bundle ? Result<void>{} : fail(bundle.error());
  if (verified) {
    // Hashing up to the size cap is work for the blocking pool.
    auto verify = [&] { return check_bundle(config, release.signature, *bundle, release.version); };
    verified = co_await runtime::run_blocking(std::move(verify));
  }
  if (!verified) co_return fail(fmt::format("Couldn't download {}: {}", release.version, verified.error()));

  updates.replace_pending({.version = release.version,
                           .from = config.current_version,
                           .url = release.url,
                           .signature = release.signature,
                           .bundle = std::move(*bundle)});
  set_update_status(updates, app, UpdateStatus::ready(release.version));
  co_return Result<void>{};
}

}  // namespace

runtime::Task<void> check_for_update_at(App app, BaseSource source) {
  auto& updates = app.state<Updates>();
  if (!may_start_check(current_update_status(updates).state)) co_return;
  auto base = source(app);
  if (!base) co_return;
  // Looked at again as the status turns to checking, in one step: another
  // check may have passed the look above meanwhile, and two downloads would
  // each hold a bundle in memory.
  if (!begin_update_check(updates, app)) co_return;
  auto ended = co_await ask_and_download(app, updates, std::move(*base));
  if (!ended) {
    log_line("update", ended.error());
    set_update_status(updates, app, UpdateStatus::failed(ended.error()));
  }
}

std::optional<std::string> catalog_update_base(const App& app) {
  return server::cached_catalog(app.state<server::Server>(), app)->base;
}

runtime::Task<void> check_for_update(App app) { return check_for_update_at(std::move(app), catalog_update_base); }

void start_update_check(const App& app) {
  app.state<Updates>().check().request(app.runtime().executor(), [app] { return check_for_update(app); });
}

runtime::Task<void> update_loop(App app) {
  const auto& config = app.state<Updates>().config();
  co_await runtime::sleep_for(config.first_check_delay);
  for (;;) {
    co_await check_for_update(app);
    co_await runtime::sleep_for(config.check_interval);
  }
}

}  // namespace launcher::updater
