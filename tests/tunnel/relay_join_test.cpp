// A whole join through the relay: a host and a joiner, each a launcher of its
// own, the friends service played by the test, a fake relay in either form
// and an echo server as the host's LAN world.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "friends/friends_messages.h"
#include "friends/join_env.h"
#include "support/echo_server.h"
#include "support/fake_relay.h"
#include "support/other_user_client.h"
#include "support/relay_forms.h"
#include "support/time_bound.h"
#include "friends/hosted_world.h"
#include "runtime/blocking_pool.h"

namespace launcher::tunnel {
namespace {

using namespace std::chrono_literals;
using friends::test::JoinEnv;
using friends::test::ScriptedService;
using launcher::test::EchoServer;
using launcher::test::eventually;
using launcher::test::FakeRelay;
using launcher::test::kNobody;
using launcher::test::LoopbackClient;
using launcher::test::OtherUserClient;
using launcher::test::OtherUserFlood;
using nlohmann::json;

bool accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class RelayJoin : public ::testing::TestWithParam<bool> {
 protected:
  RelayJoin()
      : host(GetParam() ? std::optional(relay.ws_base()) : std::nullopt),
        joiner(GetParam() ? std::optional(relay.ws_base()) : std::nullopt),
        host_service(host.env),
        joiner_service(joiner.env) {}

  json relay_details() const {
    return {{"relayWs", GetParam()}, {"relayHost", "127.0.0.1"}, {"relayPort", relay.tcp_port()}};
  }

  void host_message(json message) {
    host.env.run(friends::handle_friends_message(host.friends(), host.env.app, std::move(message)));
  }
  void joiner_message(json message) {
    joiner.env.run(friends::handle_friends_message(joiner.friends(), joiner.env.app, std::move(message)));
  }

  json accepted(const std::string& request_id) {
    json message = {{"type", "join_accepted"}, {"requestId", request_id}, {"from", "u-joiner"},
                    {"fromName", "Sam"},       {"gamemode", "survival"},  {"relayToken", "host-token"}};
    message.update(relay_details());
    return message;
  }
  json ready(const std::string& request_id) {
    json message = {{"type", "session_ready"}, {"requestId", request_id}, {"joinToken", "join-token"}};
    message.update(relay_details());
    return message;
  }

  // The host's world open, the joiner's game told where to connect: the
  // port of the joiner's tunnel, 0 when the game was told nothing.
  std::uint16_t joining_port() {
    host.friends().lan_port.set(world.port());
    host_message(accepted("r1"));
    if (!eventually([&] { return relay.hosts() == 1; })) return 0;
    auto joiner_mod = joiner.mod();
    joiner.run_game("aurora");
    joiner.friends().pending_join.set(friends::PendingJoin{"r1", "aurora"});
    joiner_message(ready("r1"));
    auto connect = json::parse(joiner_mod->read_line().value_or("null"));
    if (connect["type"] != "connect") return 0;
    return connect["port"].get<std::uint16_t>();
  }

  FakeRelay relay;
  EchoServer world;
  JoinEnv host;
  JoinEnv joiner;
  ScriptedService host_service;
  ScriptedService joiner_service;
};

TEST_P(RelayJoin, CarriesTheGamesBytesToTheLanWorldAndBack) {
  auto host_mod = host.mod();
  host.friends().lan_port.set(world.port());
  host_message(accepted("r1"));
  EXPECT_EQ(json::parse(host_mod->read_line().value_or("null")),
            json({{"type", "allow"}, {"uuid", "u-joiner"}, {"name", "Sam"}, {"gamemode", "survival"}}));
  ASSERT_TRUE(eventually([&] { return relay.hosts() == 1; }));
  EXPECT_EQ(relay.requests(), std::vector<std::string>{"FJ1 HOST host-token"});
  ASSERT_TRUE(eventually([&] { return !host_service.received().empty(); }));
  EXPECT_EQ(host_service.received()[0], json({{"type", "session_ready"}, {"requestId", "r1"}}));

  // The joiner's game of that pack runs with the mod: it is told to connect.
  auto joiner_mod = joiner.mod();
  joiner.run_game("aurora");
  joiner.friends().pending_join.set(friends::PendingJoin{"r1", "aurora"});
  joiner_message(ready("r1"));
  auto connect = json::parse(joiner_mod->read_line().value_or("null"));
  ASSERT_EQ(connect["type"], "connect");
  EXPECT_EQ(connect["host"], "127.0.0.1");
  const std::uint16_t port = connect["port"].get<std::uint16_t>();
  EXPECT_EQ(joiner.payloads("friends:join"), (std::vector<json>{{{"requestId", "r1"}, {"phase", "connecting"}}}));

  // Two connections of the game, each with bytes both ways; the second
  // carries more than one relay message.
  LoopbackClient game(port);
  ASSERT_TRUE(game.send("hello through the relay"));
  EXPECT_EQ(game.read_bytes(23), "hello through the relay");
  LoopbackClient second(port);
  std::string bulk(200 * 1024, '\0');
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(second.send(bulk));
  EXPECT_EQ(second.read_bytes(bulk.size()), bulk);
  EXPECT_EQ(world.connections(), 2u);
  std::vector<std::string> expected_requests = {"FJ1 HOST host-token", "FJ1 JOIN join-token", "FJ1 DATA c1",
                                                "FJ1 JOIN join-token", "FJ1 DATA c2"};
  EXPECT_EQ(relay.requests(), expected_requests);

  // The game's end reaches the world, whose end comes back.
  game.shutdown_send();
  EXPECT_TRUE(game.closed_by_peer());

  // A second session_ready for the same request changes nothing.
  joiner_message(ready("r1"));
  EXPECT_EQ(joiner_mod->read_line(200ms), std::nullopt);
  EXPECT_EQ(joiner.payloads("friends:join").size(), 1u);

  // The host leaves: no new connection gets through, the mod is told, and
  // the connections the tunnel carried end with it.
  joiner_message({{"type", "host_left"}, {"name", "Alex"}});
  EXPECT_EQ(joiner_mod->read_line(), R"({"name":"Alex","type":"session_over"})");
  EXPECT_TRUE(eventually([&] { return !accepts(port); }));
  EXPECT_TRUE(second.closed_by_peer());
}

TEST_P(RelayJoin, AnswersThePingAndClosesTheWorldWithTheControlConnection) {
  host.friends().lan_port.set(world.port());
  host_message(accepted("r1"));
  ASSERT_TRUE(eventually([&] { return relay.hosts() == 1; }));
  // One write: the fake relay writes each call on its own, and two writes
  // at once on one WebSocket are not allowed.
  relay.send_control("PING \nPING");
  ASSERT_TRUE(eventually([&] { return !relay.control_received().empty(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(relay.control_received(), std::vector<std::string>{"PONG"});

  // A second guest uses the running tunnel.
  host_message(accepted("r2"));
  EXPECT_EQ(relay.requests().size(), 1u);
  ASSERT_TRUE(eventually([&] { return host_service.received().size() == 2; }));
  EXPECT_EQ(host_service.received()[1], json({{"type", "session_ready"}, {"requestId", "r2"}}));

  friends::close_hosted_world(host.friends());
  EXPECT_TRUE(eventually([&] { return relay.hosts() == 0; })) << "the control connection ends";
  ASSERT_TRUE(eventually([&] { return host_service.received().size() == 3; }));
  EXPECT_EQ(host_service.received()[2], json({{"type", "world_closed"}}));
}

TEST_P(RelayJoin, AGuestOfAClosedWorldIsOnlyLogged) {
  std::uint16_t closed_port = 0;
  {
    boost::asio::ip::tcp::acceptor gone(host.env.rt.io(), {boost::asio::ip::address_v4::loopback(), 0});
    closed_port = gone.local_endpoint().port();
  }
  host.friends().lan_port.set(closed_port);
  host_message(accepted("r1"));
  ASSERT_TRUE(eventually([&] { return relay.hosts() == 1; }));
  ::testing::internal::CaptureStderr();
  relay.send_control("OPEN g1");
  std::this_thread::sleep_for(300ms);
  auto logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("friend join: guest connection failed: the LAN world isn't open: Connection refused\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(relay.hosts(), 1u) << "the tunnel stays";
  EXPECT_EQ(host_service.received().size(), 1u) << "the service hears nothing of it";
}

// Every user of the machine can reach 127.0.0.1: a connection from another
// user's process is closed before anything of it reaches the relay, while
// the player's own game still gets through.
TEST_P(RelayJoin, OnlyThePlayersOwnProgramsGetIntoTheFriendsWorld) {
  if (!OtherUserClient::possible()) GTEST_SKIP() << "changing user needs root";
  const auto port = joining_port();
  ASSERT_NE(port, 0);

  OtherUserClient nobody(port, kNobody, "a stranger's handshake", 5s);
  ASSERT_TRUE(nobody.connected());
  EXPECT_EQ(nobody.outcome(), OtherUserClient::Outcome::ended_by_peer);
  EXPECT_EQ(relay.requests(), std::vector<std::string>{"FJ1 HOST host-token"});
  EXPECT_EQ(world.connections(), 0u);

  LoopbackClient game(port);
  ASSERT_TRUE(game.send("the player's handshake"));
  EXPECT_EQ(game.read_bytes(22), "the player's handshake");
  EXPECT_EQ(relay.requests(), (std::vector<std::string>{"FJ1 HOST host-token", "FJ1 JOIN join-token", "FJ1 DATA c1"}));
}

// Strangers may knock as fast as they like: each is turned away on its own,
// and the player's game, connecting in the middle of it, is carried at once.
TEST_P(RelayJoin, ThePlayersGameGetsThroughAFloodOfAnotherUsersConnections) {
  if (!OtherUserClient::possible()) GTEST_SKIP() << "changing user needs root";
  const auto port = joining_port();
  ASSERT_NE(port, 0);
  const auto limit = launcher::test::time_bound(2s);
  constexpr std::size_t kAtOnce = 400;
  OtherUserFlood flood(port, kNobody, kAtOnce);
  // Every one of its connections turned away and made anew at least once:
  // the listener's queue is full of strangers when the game connects.
  ASSERT_TRUE(eventually([&] { return flood.connections() > 2 * kAtOnce; }, 20s)) << "the flood got going";
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto started = std::chrono::steady_clock::now();
    LoopbackClient game(port);
    ASSERT_TRUE(game.send("the player's handshake"));
    EXPECT_EQ(game.read_bytes(22, limit), "the player's handshake");
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
  }
  const auto flooded = flood.connections();
  EXPECT_EQ(world.connections(), 3u) << "none of the " << flooded << " strangers reached the world";
}

// Admitting the game's connection waits on nothing else: with every thread
// of the blocking pool held up (a folder copied to a slow drive, say), the
// game still gets in.
TEST_P(RelayJoin, ThePlayersGameGetsInWhileTheBlockingPoolIsHeldUp) {
  const auto port = joining_port();
  ASSERT_NE(port, 0);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // More than the pool ever has threads: the rest wait in its line.
  for (int i = 0; i < 64; ++i) runtime::blocking_pool().post([open] { open.wait(); });
  LoopbackClient game(port);
  const bool sent = game.send("the player's handshake");
  const auto echoed = game.read_bytes(22, 30s);
  gate.set_value();
  ASSERT_TRUE(sent);
  EXPECT_EQ(echoed, "the player's handshake");
}

// Four processes of another user flood the port at once, each keeping as
// many connections open as it may: every connection of the player's game
// in the middle of it is let in, and none of theirs.
TEST_P(RelayJoin, ThePlayersGameGetsThroughAFloodFromFourProcesses) {
  if (!OtherUserClient::possible()) GTEST_SKIP() << "changing user needs root";
  const auto port = joining_port();
  ASSERT_NE(port, 0);
  auto floods = std::make_unique<launcher::test::OtherUserFloods>(port, kNobody, 4);
  ASSERT_TRUE(eventually([&] { return floods->connections() > 8 * OtherUserFlood::kMostAtOnce; }, 60s))
      << "the floods got going";
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto started = std::chrono::steady_clock::now();
    LoopbackClient game(port);
    ASSERT_TRUE(game.send("the player's handshake"));
    EXPECT_EQ(game.read_bytes(22, 30s), "the player's handshake");
    RecordProperty(fmt::format("admitted_ms_{}", attempt),
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count()));
  }
  const auto flooded = floods->connections();
  floods.reset();
  EXPECT_EQ(world.connections(), 5u) << "none of the " << flooded << " strangers reached the world";
}

INSTANTIATE_TEST_SUITE_P(Forms, RelayJoin, ::testing::Values(false, true), launcher::test::relay_form_name);

}  // namespace
}  // namespace launcher::tunnel
