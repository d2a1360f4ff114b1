// The connections a tunnel carries for its peers belong to it: a relay that
// keeps asking for more gets only so many, and each ends with the tunnel
// (and, on the joiner's side, with the game's own end) instead of holding
// its sockets for the rest of the run.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "friends/friends_lifecycle.h"
#include "friends/friends_messages.h"
#include "friends/join_env.h"
#include "support/echo_server.h"
#include "support/fake_relay.h"
#include "support/open_descriptors.h"
#include "support/relay_forms.h"
#include "tunnel/host_tunnel.h"
#include "friends/hosted_world.h"
#include "tunnel/join_tunnel.h"

namespace launcher::tunnel {
namespace {

using namespace std::chrono_literals;
using friends::test::JoinEnv;
using friends::test::ScriptedService;
using launcher::test::EchoServer;
using launcher::test::eventually;
using launcher::test::FakeRelay;
using launcher::test::LoopbackClient;
using nlohmann::json;

using launcher::test::open_descriptors;

// TCP sockets that a descriptor still holds (a closed one lingers in the
// table without an inode) and that match: the launcher's own ends, told from
// the fakes' ends in this process by their ports.
std::size_t held_sockets(const std::function<bool(std::uint16_t local, std::uint16_t remote)>& match) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::size_t count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto port = [](const std::string& address) {
      return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    if (inode != "0" && state != "0A" && match(port(local), port(remote))) ++count;
  }
  return count;
}

class TunnelPeers : public ::testing::TestWithParam<bool> {
 protected:
  json relay_details(const FakeRelay& relay) const {
    return {{"relayWs", GetParam()}, {"relayHost", "127.0.0.1"}, {"relayPort", relay.tcp_port()}};
  }
  std::optional<std::string> base(const FakeRelay& relay) const {
    return GetParam() ? std::optional(relay.ws_base()) : std::nullopt;
  }
  std::uint16_t relay_port(const FakeRelay& relay) const {
    return GetParam() ? static_cast<std::uint16_t>(std::stoul(relay.ws_base().substr(relay.ws_base().rfind(':') + 1)))
                      : relay.tcp_port();
  }
};

// A relay that answers OK and then floods "OPEN": the host carries a bounded
// number of guests, and every one of them ends with the hosted world, however
// that ends.
TEST_P(TunnelPeers, AFloodOfOpensIsBoundedAndEndsWithTheHostedWorld) {
  struct Case {
    const char* shows;
    std::function<void(JoinEnv&, LoopbackClient& mod)> end;
  };
  const Case cases[] = {
      {"the world closes", [](JoinEnv& host, LoopbackClient&) { friends::close_hosted_world(host.friends()); }},
      {"the player leaves the world",
       [](JoinEnv&, LoopbackClient& mod) { mod.send_line(R"({"type":"state","state":"menu"})"); }},
      {"the player signs out", [](JoinEnv& host, LoopbackClient&) { friends::reset_friends(host.friends(), host.env.app); }},
  };
  constexpr std::size_t kOpens = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    FakeRelay relay;
    relay.hold_unmatched();
    EchoServer world;
    JoinEnv host(base(relay));
    ScriptedService service(host.env);
    auto mod = host.mod();
    host.friends().lan_port.set(world.port());
    // The last round's client may still be closing its handles.
    launcher::test::settle_io_threads();
    const auto before = open_descriptors();

    json accepted = {{"type", "join_accepted"}, {"requestId", "r1"}, {"from", "u-joiner"},
                     {"fromName", "Sam"},       {"gamemode", "survival"}, {"relayToken", "host-token"}};
    accepted.update(relay_details(relay));
    host.env.run(friends::handle_friends_message(host.friends(), host.env.app, std::move(accepted)));
    ASSERT_TRUE(eventually([&] { return relay.hosts() == 1; }));

    std::string flood;
    for (std::size_t i = 0; i < kOpens; ++i) flood += "OPEN g" + std::to_string(i) + "\n";
    flood.pop_back();
    relay.send_control(flood);
    ASSERT_TRUE(eventually(
        [&] { return relay.held() == kMostGuestConnections && world.connections() == kMostGuestConnections; }));
    // The rest of the flood has had its time to do harm.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(relay.held(), kMostGuestConnections);
    EXPECT_EQ(world.connections(), kMostGuestConnections);
    // Each guest: the LAN world's two ends and the relay's two, all in this process.
    EXPECT_LE(open_descriptors(), before + 4 * kMostGuestConnections + 8);
    EXPECT_EQ(relay.hosts(), 1u) << "the tunnel itself stays";

    c.end(host, *mod);
    EXPECT_TRUE(eventually([&] { return relay.held() == 0 && relay.hosts() == 0; }))
        << relay.held() << " guest connections still open";
    const auto launcher_sockets = [&] {
      return held_sockets([&](std::uint16_t, std::uint16_t remote) {
        return remote == world.port() || remote == relay_port(relay);
      });
    };
    EXPECT_TRUE(eventually([&] { return launcher_sockets() == 0; })) << launcher_sockets() << " sockets still held";
    // The world keeps its ends until it goes (as a game would not).
    EXPECT_TRUE(eventually([&] { return open_descriptors() == before + world.connections(); }))
        << open_descriptors() << " descriptors, " << before << " before";
  }
}

// A relay that answers the join and then says nothing: a connection the game
// has closed ends (once the relay has been silent for a while), and the end
// of the tunnel ends the ones still open.
TEST_P(TunnelPeers, AJoinersConnectionsEndWithTheGamesEndAndWithTheTunnel) {
  FakeRelay relay;
  // No host: every join is answered, then silence, even after the launcher's half-close.
  relay.hold_unmatched(true);
  auto options = friends::FriendsOptions{.timings = friends::test::fast_timings()};
  options.timings.relay_idle = 200ms;
  JoinEnv joiner(base(relay), options);
  ScriptedService service(joiner.env);
  auto mod = joiner.mod();
  joiner.run_game("aurora");
  joiner.friends().pending_join.set(friends::PendingJoin{"r1", "aurora"});
  json ready = {{"type", "session_ready"}, {"requestId", "r1"}, {"joinToken", "join-token"}};
  ready.update(relay_details(relay));
  joiner.env.run(friends::handle_friends_message(joiner.friends(), joiner.env.app, ready));
  auto connect = json::parse(mod->read_line().value_or("null"));
  ASSERT_EQ(connect["type"], "connect");
  const auto port = connect["port"].get<std::uint16_t>();
  const auto relay_at = relay_port(relay);
  const auto launcher_sockets = [&] {
    return held_sockets([&](std::uint16_t local, std::uint16_t remote) { return local == port || remote == relay_at; });
  };
  ASSERT_EQ(launcher_sockets(), 0u);

  {
    LoopbackClient game(port);
    ASSERT_TRUE(game.send("handshake"));
    ASSERT_TRUE(eventually([&] { return relay.held() == 1 && launcher_sockets() == 2; }));
    game.close();
    EXPECT_TRUE(eventually([&] { return launcher_sockets() == 0; }, 3s))
        << launcher_sockets() << " sockets still held for a connection the game closed";
  }

  // More connections than a join carries: the ones past the bound are closed.
  std::vector<std::unique_ptr<LoopbackClient>> games;
  for (std::size_t i = 0; i < kMostGameConnections + 4; ++i) games.push_back(std::make_unique<LoopbackClient>(port));
  ASSERT_TRUE(eventually([&] { return launcher_sockets() == 2 * kMostGameConnections; }));
  // Connections are checked several at once, so which of a burst are the
  // ones past the bound depends on whose check ends first.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < games.size(); ++i)
    if (!games[i]->closed_by_peer(200ms)) kept.push_back(i);
  EXPECT_EQ(kept.size(), kMostGameConnections) << "the connections the game keeps stay, the rest are closed";

  joiner.env.run(friends::handle_friends_message(joiner.friends(), joiner.env.app,
                                                 {{"type", "host_left"}, {"name", "Alex"}}));
  for (const auto i : kept) EXPECT_TRUE(games[i]->closed_by_peer(2s)) << i;
  EXPECT_TRUE(eventually([&] { return launcher_sockets() == 0; })) << launcher_sockets() << " sockets still held";
}

INSTANTIATE_TEST_SUITE_P(Forms, TunnelPeers, ::testing::Values(false, true), launcher::test::relay_form_name);

}  // namespace
}  // namespace launcher::tunnel
