#include "discord/discord_presence.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/endpoints.h"
#include "discord/discord_frame_codec.h"
#include "friends/friends.h"
#include "server/server_state.h"
#include "settings/settings.h"
#include "support/block_on.h"
#include "support/deep_json.h"
#include "support/fake_discord.h"
#include "support/held_catalog.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"
#include "support/time_bound.h"

namespace launcher::discord {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::eventually;
using test::FakeDiscord;
using test::DiscordReply;
using test::ReceivedFrame;

// Stand for the 3 s between passes, the 20 s before a new attempt, the 5 s
// of a handshake or a command and the 1 s of a clearing command. The fake
// answers a handshake at once, but on a loaded machine its thread may not
// run for a few hundred milliseconds: the answer time leaves room for that,
// or the task would try again before a test's first command.
const DiscordTimings kTimings{
    .pass_interval = 20ms, .retry_delay = 400ms, .answer_timeout = 1000ms, .clear_timeout = 100ms};
// What a loaded machine (or a sanitized build) may add to a bound the task keeps.
const std::chrono::milliseconds kSlack = test::time_bound(300ms);

server::Config launcher_presence() {
  return {.applicationId = "42", .details = "{pack}", .showInLauncher = true, .launcherDetails = "In {launcher}"};
}

// The presence task over a catalog held in memory, with its sockets in a
// folder of the test's own.
class PresenceEnv {
 public:
  explicit PresenceEnv(std::optional<server::Config> presence = launcher_presence()) {
    Endpoints addresses;
    addresses.backend = "http://127.0.0.1:1";
    addresses.discordIpcFolder = sockets.path().string();
    app.manage(std::make_shared<Endpoints>(addresses));
    auto server = std::make_shared<server::Server>(rt);
    app.manage(server);
    server::Catalog catalog;
    catalog.name = "Hearthlode";
    catalog.discord = std::move(presence);
    launcher::test::hold_catalog(*server, std::move(catalog));
    friends::register_friends(app, {});
  }
  ~PresenceEnv() { stop(); }

  void start() {
    started_at = runtime::Clock::now();
    task_ = runtime::spawn(rt.executor(), discord_presence(app, kTimings));
  }
  void stop() {
    task_.abort();
    EXPECT_TRUE(eventually([&] { return task_.is_finished(); }));
  }

  std::filesystem::path socket(int number) const { return sockets / fmt::format("discord-ipc-{}", number); }

  void show_in_discord(bool on) {
    auto settings = settings::default_settings();
    settings.discord = on;
    ASSERT_TRUE(settings::save_settings(app, settings).has_value());
  }

  void run_game(std::string name) {
    friends::RunningGame game;
    game.profile.id = "p";
    game.profile.name = std::move(name);
    app.state<friends::Friends>().running_game.set(std::move(game));
  }

  // Lets the task make a few passes.
  static void passes(int count) { std::this_thread::sleep_for(count * kTimings.pass_interval); }

  test::TempHome home;
  test::TempDir sockets;
  runtime::Runtime rt{2};
  App app{rt, std::make_shared<RecordingEventSink>()};
  runtime::Clock::time_point started_at;

 private:
  runtime::AbortHandle task_;
};

TEST(DiscordPresence, ShakesHandsThenCountsNoncesAndSendsOnlyChanges) {
  PresenceEnv env;
  FakeDiscord discord(env.socket(0));
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  auto frames = discord.frames();
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].body, json({{"client_id", "42"}, {"v", 1}}));
  EXPECT_EQ(discord.commands()[0],
            json({{"cmd", "SET_ACTIVITY"},
                  {"nonce", "1"},
                  {"args", {{"pid", ::getpid()}, {"activity", {{"details", "In Hearthlode"}, {"instance", false}}}}}}));

  PresenceEnv::passes(10);
  EXPECT_EQ(discord.commands().size(), 1u) << "an unchanged activity sends nothing";

  env.run_game("Aurora");
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 2; }));
  auto second = discord.commands()[1];
  EXPECT_EQ(second["nonce"], "2");
  EXPECT_EQ(second["args"]["activity"], json({{"details", "Aurora"}, {"instance", false}}));
  EXPECT_EQ(discord.connections(), 1u);
}

TEST(DiscordPresence, WithoutTheLauncherPresenceClearsOnceThenWaitsForAGame) {
  auto presence = launcher_presence();
  presence.showInLauncher = false;
  PresenceEnv env(presence);
  FakeDiscord discord(env.socket(0));
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  EXPECT_EQ(discord.commands()[0]["args"]["activity"], nullptr);
  PresenceEnv::passes(10);
  EXPECT_EQ(discord.commands().size(), 1u);
  env.run_game("Aurora");
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 2; }));
  EXPECT_EQ(discord.commands()[1]["args"]["activity"]["details"], "Aurora");
}

TEST(DiscordPresence, NothingWantedNeverOpensASocket) {
  struct Case {
    const char* name;
    std::optional<server::Config> presence;
    bool setting_on;
  };
  const Case cases[] = {
      {"no presence section", std::nullopt, true},
      {"an empty application id", server::Config{.showInLauncher = true}, true},
      {"the player turned it off", launcher_presence(), false},
  };
  for (const auto& c : cases) {
    PresenceEnv env(c.presence);
    env.show_in_discord(c.setting_on);
    FakeDiscord discord(env.socket(0));
    env.start();
    PresenceEnv::passes(8);
    EXPECT_EQ(discord.connections(), 0u) << c.name;
  }
}

TEST(DiscordPresence, APingInsideACommandIsAnsweredAndOtherAnswersSkipped) {
  PresenceEnv env;
  FakeDiscord discord(env.socket(0), [](const ReceivedFrame& frame) -> std::vector<std::string> {
    if (frame.opcode != 1) return FakeDiscord::default_answer(frame);
    return {test::discord_frame(1, {{"nonce", "99"}, {"evt", "ERROR"}}), test::discord_frame(3, {{"ping", 7}}),
            test::discord_frame(1, {{"evt", "ACTIVITY_JOIN"}}), test::discord_frame(1, test::discord_answer(frame.body))};
  });
  testing::internal::CaptureStderr();
  env.start();
  ASSERT_TRUE(eventually([&] {
    auto frames = discord.frames();
    return std::ranges::any_of(frames, [](const auto& f) { return f.opcode == 4; });
  }));
  PresenceEnv::passes(10);
  env.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto frames = discord.frames();
  ASSERT_EQ(frames.size(), 3u);  // handshake, command, pong: nothing sent again
  EXPECT_EQ(frames[2].opcode, 4u);
  EXPECT_EQ(frames[2].body, json({{"ping", 7}}));
  EXPECT_EQ(discord.connections(), 1u);
}

// A Discord that answers every command with ERROR and the message.
FakeDiscord::Script refusing(std::string message) {
  return [message](const ReceivedFrame& frame) -> std::vector<std::string> {
    if (frame.opcode != 1) return FakeDiscord::default_answer(frame);
    auto answer = test::discord_answer(frame.body);
    answer["evt"] = "ERROR";
    answer["data"] = {{"code", 4000}, {"message", message}};
    return {test::discord_frame(1, answer)};
  };
}

TEST(DiscordPresence, ARefusedActivityIsReportedOnceAndNotSentAgain) {
  PresenceEnv env;
  FakeDiscord discord(env.socket(0), refusing("child \"activity\" fails"));
  testing::internal::CaptureStderr();
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  PresenceEnv::passes(10);
  EXPECT_EQ(discord.closed_by_peer(), 0u) << "the link stays open";
  env.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "discord: refused the status: child \"activity\" fails\n");
  EXPECT_EQ(discord.commands().size(), 1u);
}

TEST(DiscordPresence, TurningItOffClearsOnceAndClosesAndOnAgainReconnects) {
  PresenceEnv env;
  FakeDiscord discord(env.socket(0));
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  env.show_in_discord(false);
  ASSERT_TRUE(eventually([&] { return discord.closed_by_peer() == 1; }));
  PresenceEnv::passes(10);
  auto commands = discord.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1]["args"]["activity"], nullptr);
  EXPECT_EQ(discord.connections(), 1u);

  env.show_in_discord(true);
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 3; }));
  EXPECT_EQ(discord.connections(), 2u);
  // The link is new, so its nonces start again.
  EXPECT_EQ(discord.commands()[2]["nonce"], "1");
}

TEST(DiscordPresence, ClearingReportsNothingEvenWhenDiscordRefusesIt) {
  PresenceEnv env;
  FakeDiscord discord(env.socket(0), refusing("no"));
  testing::internal::CaptureStderr();
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  env.show_in_discord(false);
  ASSERT_TRUE(eventually([&] { return discord.closed_by_peer() == 1; }));
  env.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "discord: refused the status: no\n")
      << "only the activity's refusal, not the clearing command's";
  auto commands = discord.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1]["args"]["activity"], nullptr);
}

TEST(DiscordPresence, AnOversizedFrameEndsTheLinkAndTheNextAttemptWaits) {
  PresenceEnv env;
  FakeDiscord discord(env.socket(0), [](const ReceivedFrame& frame) -> std::vector<std::string> {
    if (frame.opcode != 1 || frame.connection > 1) return FakeDiscord::default_answer(frame);
    return {std::string("\1\0\0\0\1\0\x10\0", 8)};  // a body of 1 MiB and one byte
  });
  testing::internal::CaptureStderr();
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 2; }));
  env.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "discord: oversized frame\n");
  auto connected = discord.connect_times();
  ASSERT_EQ(connected.size(), 2u);
  EXPECT_GE(connected[1] - connected[0], kTimings.retry_delay);
}

// Peers that hold the launcher's command for ever unless its wait has an
// end: each answers the handshake and the commands before the nth as Discord
// does, then turns hostile.
struct HostilePeer {
  const char* name;
  std::string reason;  // what the failed command writes
  std::function<DiscordReply()> turn;
};

std::vector<HostilePeer> hostile_peers() {
  // A ping as long as a frame may be: its pong fills the socket's buffers many times over.
  const std::string big_ping = test::discord_raw_frame(3, R"({"p":")" + std::string(kLongestBody - 8, 'x') + R"("})");
  return {
      {"sends pings of 1 MiB and never reads the pongs", "Discord stopped reading",
       [big_ping] { return DiscordReply({}, big_ping); }},
      {"floods frames without the command's nonce", "Discord didn't answer",
       [] { return DiscordReply({}, test::discord_frame(1, {{"evt", "ACTIVITY_JOIN"}, {"nonce", "0"}})); }},
      {"sends a header of 4 GiB, then junk, never reading", "oversized frame",
       [] { return DiscordReply({std::string("\1\0\0\0\xff\xff\xff\xff", 8)}, std::string(65536, '{')); }},
  };
}

// When the hostile command came, for a test that measures from there.
using TurnTime = std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>>;

FakeDiscord::Script hostile_from_command(const HostilePeer& peer, std::size_t nth, TurnTime turned = nullptr) {
  auto commands = std::make_shared<std::size_t>(0);
  return [turn = peer.turn, nth, commands, turned](const ReceivedFrame& frame) -> DiscordReply {
    if (frame.opcode != 1 || ++*commands < nth) return FakeDiscord::default_answer(frame);
    if (turned) turned->store(std::chrono::steady_clock::now());
    return turn();
  };
}

TEST(DiscordPresence, AHostilePeerHoldsACommandNoLongerThanItsTimeAndTheTaskCarriesOn) {
  for (const auto& peer : hostile_peers()) {
    PresenceEnv env;
    const auto commanded = std::make_shared<TurnTime::element_type>();
    FakeDiscord discord(env.socket(0), hostile_from_command(peer, 1, commanded));
    testing::internal::CaptureStderr();
    env.start();
    EXPECT_TRUE(eventually([&] { return discord.closed_by_peer() == 1; }, 3s)) << peer.name;
    // The next attempt shows the task still runs.
    EXPECT_TRUE(eventually([&] { return discord.connections() == 2; }, 3s)) << peer.name;
    env.stop();
    auto errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(errors.starts_with("discord: " + peer.reason + "\n")) << peer.name << ": " << errors;
    auto closed = discord.close_times();
    ASSERT_FALSE(closed.empty()) << peer.name;
    EXPECT_LE(closed[0] - commanded->load(), kTimings.answer_timeout + kSlack) << peer.name;
  }
}

TEST(DiscordPresence, TurningItOffLetsGoOfAHostilePeerSoonAndARealDiscordIsFoundAgain) {
  for (const auto& peer : hostile_peers()) {
    PresenceEnv env;
    auto hostile = std::make_unique<FakeDiscord>(env.socket(0), hostile_from_command(peer, 2));
    testing::internal::CaptureStderr();
    env.start();
    ASSERT_TRUE(eventually([&] { return hostile->commands().size() == 1; })) << peer.name;
    // A loaded machine may have answered a first handshake too late, so the
    // task tried again before it sent its first command: what counts is what
    // happens from the turning off on.
    const auto connections = hostile->connections();
    const auto closed_before = hostile->closed_by_peer();
    const auto turned_off = runtime::Clock::now();
    env.show_in_discord(false);
    EXPECT_TRUE(eventually([&] { return hostile->closed_by_peer() == closed_before + 1; }, 3s)) << peer.name;
    PresenceEnv::passes(10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << peer.name << ": the clearing command reports nothing";
    auto commands = hostile->commands();
    ASSERT_EQ(commands.size(), 2u) << peer.name;
    EXPECT_EQ(commands[1]["args"]["activity"], nullptr) << peer.name;
    EXPECT_EQ(hostile->connections(), connections) << peer.name << ": connected again while turned off";
    auto closed = hostile->close_times();
    ASSERT_EQ(closed.size(), closed_before + 1) << peer.name;
    EXPECT_LE(closed.back() - turned_off, kTimings.pass_interval + kTimings.clear_timeout + kSlack) << peer.name;

    hostile.reset();
    FakeDiscord discord(env.socket(0));
    env.show_in_discord(true);
    ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; })) << peer.name;
    EXPECT_EQ(discord.commands()[0]["args"]["activity"]["details"], "In Hearthlode") << peer.name;
  }
}

// The handshake's answer comes only after the player turned Discord off: a
// command sent now could be held for its whole time by this peer, which
// floods, so none is sent and the link closes at once.
TEST(DiscordPresence, TurnedOffWhileConnectingSendsNothingAndLetsGo) {
  PresenceEnv env;
  std::atomic<bool> turned_off = false;
  FakeDiscord discord(env.socket(0), [&](const ReceivedFrame& frame) -> DiscordReply {
    if (frame.opcode != 0) return DiscordReply({}, test::discord_frame(1, {{"evt", "ACTIVITY_JOIN"}}));
    eventually([&] { return turned_off.load(); });
    return FakeDiscord::default_answer(frame);
  });
  testing::internal::CaptureStderr();
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.frames().size() == 1; }));
  env.show_in_discord(false);
  turned_off = true;
  EXPECT_TRUE(eventually([&] { return discord.closed_by_peer() == 1; }, 3s));
  PresenceEnv::passes(10);
  env.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(discord.commands().size(), 0u);
  EXPECT_EQ(discord.connections(), 1u);
}

TEST(DiscordPresence, WithoutDiscordTriesAgainOnlyAfterTheRetryDelayAndSaysNothing) {
  PresenceEnv env;
  testing::internal::CaptureStderr();
  env.start();
  PresenceEnv::passes(3);
  FakeDiscord discord(env.socket(0));
  ASSERT_TRUE(eventually([&] { return discord.connections() == 1; }));
  env.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GE(discord.connect_times()[0] - env.started_at, kTimings.retry_delay);
}

TEST(DiscordPresence, ASocketOfAnotherUserIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a socket to another user";
  PresenceEnv env;
  FakeDiscord stranger(env.socket(0));
  ASSERT_EQ(::chown(env.socket(0).c_str(), 65534, 65534), 0);
  FakeDiscord discord(env.socket(1));
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  EXPECT_EQ(stranger.connections(), 0u);
}

// Sandboxed clients are reached through a link in the runtime folder; a link
// to another user's socket is passed over like that socket itself.
TEST(DiscordPresence, ALinkIsFollowedToOurSocketButNotToAnotherUsers) {
  struct Case {
    const char* name;
    bool foreign;
  };
  for (const Case c : {Case{"a link to our socket", false}, Case{"a link to another user's socket", true}}) {
    if (c.foreign && ::geteuid() != 0) continue;  // only root can give a socket to another user
    PresenceEnv env;
    test::TempDir elsewhere;
    FakeDiscord linked(elsewhere.path() / "discord-ipc-0");
    if (c.foreign) {
      ASSERT_EQ(::chown((elsewhere.path() / "discord-ipc-0").c_str(), 65534, 65534), 0) << c.name;
    }
    std::filesystem::create_symlink(elsewhere.path() / "discord-ipc-0", env.socket(0));
    FakeDiscord discord(env.socket(1));
    env.start();
    FakeDiscord& answering = c.foreign ? discord : linked;
    ASSERT_TRUE(eventually([&] { return answering.commands().size() == 1; })) << c.name;
    EXPECT_EQ((c.foreign ? linked : discord).connections(), 0u) << c.name;
  }
}

// A socket file of this user whose listener runs as another user: the file
// changed hands after the listener bound it, so only the peer's credentials
// tell.
TEST(DiscordPresence, AListenerOfAnotherUserBehindOurOwnSocketIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  PresenceEnv env;
  ASSERT_EQ(::chmod(env.sockets.path().c_str(), 0777), 0);
  // Only this thread takes the other user's id (the raw call does not touch
  // the runtime's threads), for as long as it takes to bind and listen.
  ASSERT_EQ(::syscall(SYS_setresuid, -1, 65534, -1), 0);
  int stranger = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto path = env.socket(0).string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool listening =
      ::bind(stranger, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(stranger, 8) == 0;
  ASSERT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
  ASSERT_TRUE(listening);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  FakeDiscord discord(env.socket(1));
  env.start();
  EXPECT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  ::close(stranger);
}

TEST(DiscordPresence, AReadyNestedTooDeepIsARefusalAndTheNextAttemptConnects) {
  PresenceEnv env;
  const std::string ready = R"({"cmd":"DISPATCH","evt":)" + test::nested_arrays() + "}";
  FakeDiscord discord(env.socket(0), [&](const ReceivedFrame& frame) -> std::vector<std::string> {
    if (frame.opcode == 0 && frame.connection == 1) return {test::discord_raw_frame(1, ready)};
    return FakeDiscord::default_answer(frame);
  });
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  EXPECT_EQ(discord.commands()[0]["nonce"], "1");
  EXPECT_EQ(discord.connections(), 2u);
}

TEST(DiscordPresence, APingNestedTooDeepIsAnsweredWithNull) {
  PresenceEnv env;
  const std::string ping = R"({"ping":)" + test::nested_arrays() + "}";
  FakeDiscord discord(env.socket(0), [&](const ReceivedFrame& frame) -> std::vector<std::string> {
    if (frame.opcode != 1) return FakeDiscord::default_answer(frame);
    return {test::discord_raw_frame(3, ping), test::discord_frame(1, test::discord_answer(frame.body))};
  });
  env.start();
  ASSERT_TRUE(eventually([&] {
    auto frames = discord.frames();
    return std::ranges::any_of(frames, [](const auto& f) { return f.opcode == 4; });
  }));
  auto frames = discord.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].opcode, 4u);
  EXPECT_EQ(frames[2].body, nullptr);
  EXPECT_EQ(discord.connections(), 1u);
}

TEST(DiscordPresence, AnotherApplicationIdClosesWithoutClearingAndShakesHandsAgain) {
  PresenceEnv env;
  FakeDiscord discord(env.socket(0));
  env.start();
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 1; }));
  auto catalog = server::Catalog{};
  catalog.name = "Hearthlode";
  catalog.discord = launcher_presence();
  catalog.discord->applicationId = "43";
  launcher::test::hold_catalog(env.app.state<server::Server>(), std::move(catalog));
  ASSERT_TRUE(eventually([&] { return discord.commands().size() == 2; }));
  auto frames = discord.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2].connection, 2u);
  EXPECT_EQ(frames[2].body, json({{"client_id", "43"}, {"v", 1}}));
  EXPECT_EQ(frames[3].body["args"]["activity"]["details"], "In Hearthlode");
}

}  // namespace
}  // namespace launcher::discord
