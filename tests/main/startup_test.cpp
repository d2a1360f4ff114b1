#include "main/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "auth/accounts.h"
#include "friends/friends.h"
#include "ipc/ipc.h"
#include "launch/launch_state.h"
#include "server/server_state.h"
#include "skins/skins.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/loopback_client.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::startup {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::eventually;
using test::FakeHttpServer;
using test::Piece;
using test::Reply;

// A backend that keeps every long-lived task of the core busy: its catalog
// announces an update, so the refresh starts a check, whose request stalls,
// and its event stream stays open without a word.
class BusyBackend {
 public:
  BusyBackend() {
    fake.route("GET", "/api/launcher",
               Reply::json(200, {{"name", "Busy"}, {"revision", 1}, {"update", {{"version", "9.9.9"}}}}));
    fake.route("GET", "/api/launcher/events",
               Reply::stream(200, {{0ms, ": open\n\n"}, {30000ms, ""}}).header("Content-Type", "text/event-stream"));
    fake.route_prefix("GET", "/api/launcher/update/", [](const auto&) { return Reply::stall(); });
  }
  std::size_t stream_connections() const { return fake.hits("GET", "/api/launcher/events"); }

  FakeHttpServer fake;
};

CoreOptions options(const BusyBackend& backend, std::shared_ptr<RecordingEventSink> events) {
  CoreOptions options{.events = std::move(events), .worker_threads = 2};
  options.endpoints.backend = backend.fake.url();
  options.updater.public_key = "configured";  // self-update on; no bundle ever gets as far as its check
  options.updater.first_check_delay = 1h;      // the loop waits through the whole test
  options.catalog_events = {.first_delay = 10ms, .longest_delay = 100ms};
  return options;
}

TEST(CoreShutdown, EndsItsLongLivedTasksAndTheirConnectionsEveryTime) {
  BusyBackend backend;
  for (std::size_t round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    test::TempHome home;  // each start finds no catalog.json, so its refresh sees the update as new
    auto events = std::make_shared<RecordingEventSink>();
    runtime::Clock::time_point stopping;
    {
      Core core(options(backend, events));
      ASSERT_TRUE(core.setup());
      // The stream is open, the check it started waits for its answer, the loop sleeps.
      ASSERT_TRUE(eventually([&] { return backend.stream_connections() == round; }));
      ASSERT_TRUE(eventually([&] { return !events->named("update:status").empty() &&
                                          events->named("update:status").back().payload == json{{"state", "checking"}}; }));
      ASSERT_TRUE(eventually([&] { return backend.fake.in_flight() == 2; }));
      stopping = runtime::Clock::now();
    }
    EXPECT_LT(runtime::Clock::now() - stopping, 1s);  // aborted, not waited out
    EXPECT_TRUE(eventually([&] { return backend.fake.connections_closed() == backend.fake.connections_opened(); }, 2s))
        << backend.fake.connections_closed() << " of " << backend.fake.connections_opened() << " closed";
  }
}

// Writes cut short by a crash or a kill leave temporary files, and older
// versions left the data folder open to everyone: the setup step tidies both.
TEST(CoreSetup, TidiesTheDataFolder) {
  test::TempHome home;
  const auto root = home.data_home() / "Hearthlode/.launcher";
  std::filesystem::create_directories(root);
  std::filesystem::permissions(root, std::filesystem::perms::all);
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".settings.json.tmp-0123456789ab", ".catalog.json.tmp-abcdef012345", "settings.json"}) {
    std::ofstream(root / name) << "{}";
    std::filesystem::last_write_time(root / name, old_time);
  }
  std::ofstream(root / ".server.json.tmp-0123456789ab") << "{";  // a write running right now elsewhere

  CoreOptions quiet{.events = std::make_shared<RecordingEventSink>(), .worker_threads = 1};
  quiet.endpoints.backend = "http://127.0.0.1:1";
  quiet.catalog_events = {.first_delay = 1h, .longest_delay = 1h};
  {
    Core core(std::move(quiet));
    ASSERT_TRUE(core.setup());
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(root)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".server.json.tmp-0123456789ab", "settings.json"}));
  EXPECT_EQ(std::filesystem::status(root).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// The rooms below the friends side tell it what happens through hooks that
// the core sets: a word from the companion mod reaches the pages, and the
// game a launch starts becomes the player's presence until it ends.
TEST(CoreSetup, TheModsWordsAndTheRunningGameReachTheFriendsSide) {
  test::TempHome home;
  auto events = std::make_shared<RecordingEventSink>();
  CoreOptions quiet{.events = events, .worker_threads = 1};
  quiet.endpoints.backend = "http://127.0.0.1:1";
  quiet.catalog_events = {.first_delay = 1h, .longest_delay = 1h};
  Core core(std::move(quiet));
  ASSERT_TRUE(core.setup());
  const App& app = core.app();

  const auto& channel = app.state<ipc::Ipc>();
  test::LoopbackClient mod(channel.port());
  mod.send_line(json{{"type", "auth"}, {"token", channel.token()}}.dump());
  ASSERT_TRUE(mod.read_line());  // the welcome
  mod.send_line(R"({"type":"notice","title":"Hi","body":"there"})");
  ASSERT_TRUE(eventually([&] { return !events->named("friends:notice").empty(); }));
  EXPECT_EQ(events->named("friends:notice")[0].payload, json({{"body", "there"}, {"title", "Hi"}}));

  const auto running = app.state<launch::LaunchState>().hooks().running_game;
  ASSERT_TRUE(running);
  server::Profile profile;
  profile.id = "aurora";
  profile.extra["packHash"] = "hash-aurora";
  running(app, &profile, nullptr);
  auto game = app.state<friends::Friends>().running_game.get();
  ASSERT_TRUE(game);
  EXPECT_EQ(game->profile.id, "aurora");
  EXPECT_EQ(game->packHash, "hash-aurora");
  running(app, nullptr, nullptr);
  EXPECT_FALSE(app.state<friends::Friends>().running_game.get());
}

// Each room calls the rooms above it only through the hooks it was made
// with: one the start-up leaves out is a call that silently does nothing.
TEST(CoreSetup, EveryRoomIsMadeWithEveryHookItCalls) {
  test::TempHome home;
  CoreOptions quiet{.events = std::make_shared<RecordingEventSink>(), .worker_threads = 1};
  quiet.endpoints.backend = "http://127.0.0.1:1";
  quiet.catalog_events = {.first_delay = 1h, .longest_delay = 1h};
  Core core(std::move(quiet));
  ASSERT_TRUE(core.setup());
  const App& app = core.app();
  const auto& by_backend = app.state<server::Server>().hooks();
  const auto& by_accounts = app.state<auth::Accounts>().hooks();
  const auto& by_friends = app.state<friends::Friends>().hooks;
  const auto& by_skins = app.state<skins::Skins>().hooks();
  const auto& by_launch = app.state<launch::LaunchState>().hooks();
  const auto& by_channel = app.state<ipc::Ipc>().hooks();
  const std::pair<const char*, bool> hooks[] = {
      {"the backend link ends a rejected account", bool(by_backend.end_account)},
      {"the backend link reads the session token", bool(by_backend.session_token)},
      {"the backend link starts an update check", bool(by_backend.start_update_check)},
      {"the accounts start the friends side", bool(by_accounts.start_friends)},
      {"the accounts reset the friends side", bool(by_accounts.reset_friends)},
      {"the friends side clears the shared packs", bool(by_friends.clear_shared_packs)},
      {"the friends side refreshes the shared packs", bool(by_friends.refresh_shared_packs)},
      {"the skins tell the mod", bool(by_skins.ipc_send)},
      {"the launch tells the friends side its game", bool(by_launch.running_game)},
      {"the mod's channel hands on its messages", bool(by_channel.message)},
      {"the mod's channel says the mod is gone", bool(by_channel.gone)},
  };
  for (const auto& [what, wired] : hooks) EXPECT_TRUE(wired) << what;
}

}  // namespace
}  // namespace launcher::startup
