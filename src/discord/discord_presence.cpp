/*
 * Keeps one link to the Discord client in step with what the player should be showing.
 * discord_presence loops: a pass works out the wanted application and activity, opens or replaces
 * the link when needed, and sends the activity if it differs from the last one answered; then the
 * loop sleeps. Between passes PresenceTask holds the link and the earliest time for another
 * connection attempt. Passes run one after another in a single coroutine, so this state needs no
 * lock.
 */
#include "discord/discord_presence.h"

#include <optional>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "core/endpoints.h"
#include "core/log_line.h"
#include "core/logged_failure.h"
#include "discord/discord_connection.h"
#include "discord/presence_activity.h"
#include "discord/presence_inputs.h"
#include "platform/discord_sockets.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"
#include "settings/settings.h"

namespace launcher::discord {
namespace {

struct WantedPresence {
  std::string application_id;
  nlohmann::json activity;  // null: connected, showing nothing
};

// None, for a catalog without an application id or a player who turned Discord off, makes pass
// close the link; a null activity keeps it open.
std::optional<WantedPresence> wanted_presence(const App& app) {
  auto catalog_ptr = server::cached_catalog(app.state<server::Server>(), app);
  const auto& catalog = *catalog_ptr;
  if (!catalog.discord || catalog.discord->applicationId.empty()) return std::nullopt;
  if (!settings::current_settings().discord) return std::nullopt;
  auto inputs = read_presence_inputs(app, catalog);
  return WantedPresence{catalog.discord->applicationId, presence_activity(*catalog.discord, inputs)};
}

class PresenceTask {
 public:
  PresenceTask(App app, DiscordTimings timings)
      : app_(std::move(app)), timings_(timings), retry_at_(runtime::Clock::now()) {}

  runtime::Task<void> pass() {
    auto wanted = wanted_presence(app_);
    if (!wanted) {
      co_await clear();
      co_return;
    }
    // The handshake ties a link to its application id, so another id needs a new link.
    if (connection_ && connection_->application_id != wanted->application_id) connection_.reset();
    if (!connection_) {
      // With passes 3 s apart and a 20 s delay, a failure at 0 s makes the passes near 3, 6 and up
      // to 18 s return here; the one near 21 s connects.
      if (runtime::Clock::now() < retry_at_) co_return;
      auto paths = platform::discord_socket_paths(endpoints(app_).discordIpcFolder);
      connection_ = co_await discord_connect(std::move(paths), wanted->application_id, timings_.answer_timeout);
      if (!connection_) {
        retry_later();
        co_return;
      }
      // Connecting can take the whole answer time, and the player may have
      // turned Discord off meanwhile: the link has shown nothing yet, so it
      // closes without a clearing command.
      wanted = wanted_presence(app_);
      if (!wanted || wanted->application_id != connection_->application_id) {
        connection_.reset();
        co_return;
      }
    }
    // A fresh link has no last_sent, so its first pass sends even a null activity.
    if (connection_->last_sent && *connection_->last_sent == wanted->activity) co_return;
    auto sent = co_await discord_set_activity(*connection_, std::move(wanted->activity), timings_.answer_timeout);
    if (!sent) {
      // A read cut short by the task's own abort is no failure of Discord's.
      auto cancellation = co_await boost::asio::this_coro::cancellation_state;
      // The throw leaves pass and ends the loop in discord_presence, which has no exit of its own.
      if (cancellation.cancelled() != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
      log_line("discord", sent.error());
      connection_.reset();
      retry_later();
    }
  }

 private:
  // Whatever the clearing command meets, the link is closed afterwards and
  // the retry time stays as it was.
  runtime::Task<void> clear() {
    if (!connection_) co_return;
    // Moved out before the wait, so the task no longer holds the link, and it closes when this
    // coroutine ends, whether by an answer, a timeout or an exception.
    auto connection = std::move(*connection_);
    connection_.reset();
    auto cleared = co_await discord_set_activity(connection, nullptr, timings_.clear_timeout, Refusal::ignore);
    leave_unreported(cleared);
  }

  void retry_later() { retry_at_ = runtime::Clock::now() + timings_.retry_delay; }

  App app_;
  DiscordTimings timings_;
  std::optional<DiscordConnection> connection_;
  runtime::Clock::time_point retry_at_;
};

}  // namespace

runtime::Task<void> discord_presence(App app, DiscordTimings timings) {
  PresenceTask task(std::move(app), timings);
  for (;;) {
    co_await task.pass();
    co_await runtime::sleep_for(timings.pass_interval);
  }
}

void start_discord_presence(const App& app, DiscordTimings timings) {
  runtime::spawn_until_shutdown(app.runtime().executor(), discord_presence(app, timings));
}

}  // namespace launcher::discord
