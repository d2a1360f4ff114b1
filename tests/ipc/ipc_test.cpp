#include "ipc/ipc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "friends/friends_env.h"
#include "friends/friends_events.h"
#include "main/room_hooks.h"
#include "ipc/mod_connection.h"
#include "runtime/sync.h"
#include "skins/skins.h"
#include "support/block_on.h"
#include "support/deep_json.h"
#include "support/loopback_client.h"
#include "support/open_descriptors.h"

namespace launcher::ipc {
namespace {

using namespace std::chrono_literals;
using friends::test::FriendsEnv;
using launcher::test::eventually;
using launcher::test::LoopbackClient;
using nlohmann::json;

// The listener takes a connection and starts its clock at once, while the
// test thread, standing for the mod, sends the line after its connect
// returns; a loaded machine can hold that thread back for a few hundred
// milliseconds in between, which a shorter window would end as a connection
// that never authenticated.
constexpr auto kAuthTimeout = 2s;

class ModChannel : public ::testing::Test {
 protected:
  ModChannel() : env(std::nullopt) {
    env.app.manage(std::make_shared<skins::Skins>(startup::skin_hooks()));
    EXPECT_TRUE(open_ipc(env.app, startup::ipc_hooks(), {.auth_timeout = kAuthTimeout, .accept_retry = 5ms}));
    // Stands for a live friends connection: what friends_send queues lands here.
    env.friends().send_queue.set(service);
  }

  Ipc& ipc() { return env.app.state<Ipc>(); }
  friends::Friends& friends() { return env.friends(); }

  std::string auth(const std::string& token) const { return json{{"type", "auth"}, {"token", token}}.dump(); }

  // A mod that has authenticated and read its welcome.
  std::unique_ptr<LoopbackClient> mod() {
    auto client = std::make_unique<LoopbackClient>(ipc().port());
    client->send_line(auth(ipc().token()));
    auto welcome = client->read_line();
    EXPECT_EQ(welcome, R"({"launcher":"0.1.0","type":"welcome"})");
    return client;
  }

  // What the launcher queued for the friends service so far.
  std::vector<json> to_service() {
    return launcher::test::block_on(env.rt, [this]() -> runtime::Task<std::vector<json>> {
      using namespace boost::asio::experimental::awaitable_operators;
      std::vector<json> out;
      for (;;) {
        auto next = co_await (service->receive() || runtime::sleep_for(30ms));
        if (next.index() == 1 || !std::get<0>(next)) break;
        out.push_back(std::get<0>(next)->message);
      }
      co_return out;
    });
  }

  std::vector<json> payloads(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : env.events->named(name)) out.push_back(e.payload);
    return out;
  }

  FriendsEnv env;
  friends::SendQueue service = std::make_shared<runtime::Queue<friends::ConnectionEvent>>();
};

TEST_F(ModChannel, OpensALoopbackListenerWithAFreshTokenEachStart) {
  FriendsEnv other(std::nullopt);
  ASSERT_TRUE(open_ipc(other.app, startup::ipc_hooks()));
  const auto& a = ipc();
  const auto& b = other.app.state<Ipc>();
  for (const auto* channel : {&a, &b}) {
    EXPECT_EQ(channel->token().size(), 64u);
    EXPECT_EQ(channel->token().find_first_not_of("0123456789abcdef"), std::string::npos) << channel->token();
    EXPECT_NE(channel->port(), 0);
  }
  EXPECT_NE(a.token(), b.token());
  EXPECT_NE(a.port(), b.port());
}

TEST_F(ModChannel, GivesTheGameItsPortAndToken) {
  auto args = ipc_jvm_args(ipc());
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "-Dfriendjoin.ipcPort=" + std::to_string(ipc().port()));
  EXPECT_EQ(args[1], "-Dfriendjoin.ipcToken=" + ipc().token());
}

TEST_F(ModChannel, ClosesAConnectionThatDoesNotAuthenticate) {
  std::string upper = ipc().token();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* shows;
    std::optional<std::string> first_line;  // none: silence
  };
  const Case cases[] = {
      {"silence", std::nullopt},
      {"the right token with type hello", json{{"type", "hello"}, {"token", ipc().token()}}.dump()},
      {"a token differing in case", auth(upper)},
      {"a token one digit short", auth(ipc().token().substr(1))},
      {"a first line that is not JSON", "auth " + ipc().token()},
      {"a token that is not a text", json{{"type", "auth"}, {"token", 7}}.dump()},
      {"a first line of 70 KiB without a line feed", std::string(70 * 1024, 'x')},
  };
  for (const auto& c : cases) {
    LoopbackClient client(ipc().port());
    auto start = std::chrono::steady_clock::now();
    if (c.first_line) client.send(*c.first_line + (c.first_line->size() > 65536 ? "" : "\n"));
    EXPECT_TRUE(client.closed_by_peer(kAuthTimeout + 3s)) << c.shows;
    if (!c.first_line) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, kAuthTimeout - 20ms) << "closed before its time ran out";
    }
    EXPECT_FALSE(ipc_connected(ipc())) << c.shows;
  }
  EXPECT_FALSE(ipc_send(ipc(), {{"type", "friends"}}));
}

TEST_F(ModChannel, WelcomesAnAuthenticatedModFirstAndCarriesMessagesInOrder) {
  EXPECT_FALSE(ipc_send(ipc(), {{"type", "friends"}})) << "nobody to send to yet";
  EXPECT_FALSE(ipc_connected(ipc()));
  // Authentication and a message in one write: the bytes after the first
  // line are the next line.
  LoopbackClient client(ipc().port());
  client.send(auth(ipc().token()) + "\r\n" + R"({"type":"notice","title":"Hi"})" + "\n");
  EXPECT_EQ(client.read_line(), R"({"launcher":"0.1.0","type":"welcome"})");
  ASSERT_TRUE(eventually([&] { return !payloads("friends:notice").empty(); }));
  EXPECT_EQ(env.events->named("friends:notice")[0].text, R"({"body":null,"title":"Hi"})");

  EXPECT_TRUE(ipc_connected(ipc()));
  EXPECT_TRUE(ipc_send(ipc(), {{"type", "quit"}}));
  EXPECT_TRUE(ipc_send(env.app, {{"uuid", "u1"}, {"type", "textures_changed"}}));
  EXPECT_EQ(client.read_line(), R"({"type":"quit"})");
  EXPECT_EQ(client.read_line(), R"({"type":"textures_changed","uuid":"u1"})");

  // The skins side reaches the mod through the hook the start-up wires.
  auto hook = env.app.state<skins::Skins>().hooks().ipc_send;
  ASSERT_TRUE(hook);
  hook(env.app, {{"type", "textures_changed"}, {"uuid", "me"}});
  EXPECT_EQ(client.read_line(), R"({"type":"textures_changed","uuid":"me"})");
}

// Any mod in the game can read the token, so a second one that authenticates
// replaces the first entirely: the first is no longer read, and its socket
// ends, so two peers never drive the launcher at once.
TEST_F(ModChannel, ASecondModEndsTheFirstAndTheFirstsEndLeavesItAlone) {
  auto first = mod();
  first->send_line(R"({"type":"state","state":"hosting"})");
  ASSERT_TRUE(eventually([&] { return friends::friends_snapshot(friends()).inWorld; }));
  auto second = mod();
  EXPECT_TRUE(first->closed_by_peer(2s)) << "the replaced connection is ended";
  EXPECT_TRUE(ipc_send(ipc(), {{"type", "quit"}}));
  // The friends list the first one's state change sends may reach the
  // second one first: a new connection is sent the list it has not had.
  auto line = second->read_line();
  while (line && line->starts_with(R"({"friends":)")) line = second->read_line();
  EXPECT_EQ(line, R"({"type":"quit"})");

  first->send_line(R"({"type":"notice","title":"from the first"})");
  second->send_line(R"({"type":"notice","title":"from the second"})");
  ASSERT_TRUE(eventually([&] { return !payloads("friends:notice").empty(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(payloads("friends:notice"), std::vector<json>{json({{"body", nullptr}, {"title", "from the second"}})});
  EXPECT_TRUE(ipc_connected(ipc()));
  EXPECT_TRUE(friends::friends_snapshot(friends()).inWorld) << "a replaced mod does not count as gone";
  EXPECT_EQ(friends().mod_state.get(), json({{"type", "state"}, {"state", "hosting"}}));
}

// The runtime's shutdown reaches every task of a mod's connection, its
// writer included: once the runtime has stopped, none of them is left
// holding the connection's queue, to be taken down later with the runtime.
TEST_F(ModChannel, TheRuntimesShutdownEndsEveryTaskOfTheConnection) {
  auto client = mod();
  const std::weak_ptr<Outbox> outbox = ipc().connection.get();
  ASSERT_FALSE(outbox.expired());
  env.rt.shutdown();
  EXPECT_TRUE(client->closed_by_peer(2s));
  ipc().connection.set(nullptr);
  EXPECT_TRUE(outbox.expired()) << "a task of the connection outlived the runtime's shutdown";
}

// A mod that never reads (a frozen game) while friends events keep coming:
// what waits for it stays bounded, and its connection ends once the bound is
// reached.
TEST_F(ModChannel, EndsAConnectionWhoseModStopsReading) {
  auto client = mod();
  client->send_line(R"({"type":"state","state":"hosting"})");
  ASSERT_TRUE(eventually([&] { return friends::friends_snapshot(friends()).inWorld; }));
  const json presence = {{"type", "friends"}, {"friends", std::string(64 * 1024, 'p')}};
  const std::size_t line = presence.dump().size() + 1;
  std::size_t accepted = 0;
  // Far more than the bound and the sockets' buffers together.
  for (std::size_t sent = 0; sent < 4 * kMostQueuedBytes + (64u << 20); sent += line) {
    if (!ipc_send(ipc(), presence)) break;
    ++accepted;
  }
  EXPECT_LT(accepted * line, kMostQueuedBytes + (48u << 20)) << "refused once the queue was full";
  EXPECT_TRUE(client->closed_by_peer(10s));
  EXPECT_FALSE(ipc_connected(ipc()));
  EXPECT_FALSE(ipc_send(ipc(), {{"type", "quit"}}));
  ASSERT_TRUE(eventually([&] { return !friends::friends_snapshot(friends()).inWorld; })) << "the mod counts as gone";
}

TEST_F(ModChannel, AModThatLeavesWhileHostingTakesItsWorldAlong) {
  auto client = mod();
  client->send_line(R"({"type":"state","state":"hosting","server":null})");
  ASSERT_TRUE(eventually([&] { return friends::friends_snapshot(friends()).inWorld; }));
  friends().lan_port.set(25565);
  auto tunnel = runtime::spawn(env.rt.executor(), runtime::sleep_for(1h));
  friends().host_tunnel.set(tunnel);
  to_service();

  client->close();
  ASSERT_TRUE(eventually([&] { return !friends().mod_state.get().has_value(); }));
  ASSERT_TRUE(eventually([&] { return tunnel.is_finished(); })) << "the relay's control task is stopped";
  EXPECT_FALSE(friends().host_tunnel.get());
  EXPECT_FALSE(friends().lan_port.get());
  EXPECT_FALSE(ipc_connected(ipc()));
  EXPECT_EQ(to_service(), (std::vector<json>{{{"type", "world_closed"}}, {{"state", "launcher"}, {"type", "presence"}}}));
  auto states = payloads("friends:state");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()["inWorld"], false);
}

TEST_F(ModChannel, AModThatLeavesWithoutATunnelTellsTheServiceOnlyItsPresence) {
  auto client = mod();
  client->close();
  ASSERT_TRUE(eventually([&] { return !ipc_connected(ipc()); }));
  EXPECT_EQ(to_service(), (std::vector<json>{{{"state", "launcher"}, {"type", "presence"}}}));
  EXPECT_TRUE(payloads("friends:state").empty()) << "inWorld was false already";
}

TEST_F(ModChannel, StatesMoveTheInWorldFlagOnlyWhenItChanges) {
  auto client = mod();
  friends().lan_port.set(25565);
  struct Step {
    const char* state;
    bool in_world;
    std::size_t state_events;  // friends:state so far
    bool lan_port_kept;
  };
  const Step steps[] = {
      {"singleplayer", true, 1, true},
      {"hosting", true, 1, true},
      {"menus", false, 2, false},
  };
  std::size_t presences = 0;
  for (const auto& step : steps) {
    client->send_line(json{{"type", "state"}, {"state", step.state}}.dump());
    // The state is kept first and the flag, the port and the event follow
    // it on the channel's side: wait for the last of them, then look.
    ASSERT_TRUE(eventually([&] {
      auto kept = friends().mod_state.get();
      return kept && (*kept)["state"] == step.state &&
             friends::friends_snapshot(friends()).inWorld == step.in_world &&
             friends().lan_port.get().has_value() == step.lan_port_kept &&
             payloads("friends:state").size() >= step.state_events;
    })) << step.state;
    EXPECT_EQ(friends::friends_snapshot(friends()).inWorld, step.in_world) << step.state;
    EXPECT_EQ(payloads("friends:state").size(), step.state_events) << step.state;
    EXPECT_EQ(friends().lan_port.get().has_value(), step.lan_port_kept) << step.state;
    auto sent = to_service();
    presences += sent.size();
    EXPECT_EQ(sent.size(), 1u) << "one presence per state: " << step.state;
  }
  EXPECT_EQ(presences, 3u);
}

TEST_F(ModChannel, KeepsOnlyPortsThatArePorts) {
  auto client = mod();
  friends().lan_port.set(1000);
  struct Case {
    json lan_port;
    std::uint16_t kept;
  };
  const Case cases[] = {{-1, 1000}, {2.5, 1000}, {65536, 1000}, {4294967297ull, 1000}, {"25565", 1000},
                        {25565, 25565}, {65535, 65535}};
  for (const auto& c : cases) {
    friends().lan_port.set(1000);
    client->send_line(json{{"type", "prompt_result"}, {"requestId", "r"}, {"accept", true}, {"lanPort", c.lan_port}}.dump());
    ASSERT_TRUE(eventually([&] { return !to_service().empty(); }));
    EXPECT_EQ(friends().lan_port.get(), c.kept) << c.lan_port;
  }
}

TEST_F(ModChannel, PassesTheHostsAnswerToTheService) {
  auto client = mod();
  friends().lan_port.set(1000);
  client->send_line(R"({"type":"prompt_result","requestId":"r1","accept":false,"lanPort":25565})");
  client->send_line(R"({"type":"prompt_result","requestId":"r2","accept":"yes","gamemode":"creative"})");
  client->send_line(R"({"type":"prompt_result","requestId":"r3","accept":true,"gamemode":"survival","lanPort":25565})");
  std::vector<json> sent;
  ASSERT_TRUE(eventually([&] {
    for (auto& m : to_service()) sent.push_back(m);
    return sent.size() == 3;
  }));
  EXPECT_EQ(sent[0], json({{"type", "join_answer"}, {"requestId", "r1"}, {"accept", false}, {"gamemode", nullptr}}));
  EXPECT_EQ(sent[1], json({{"type", "join_answer"}, {"requestId", "r2"}, {"accept", false}, {"gamemode", "creative"}}));
  EXPECT_EQ(sent[2], json({{"type", "join_answer"}, {"requestId", "r3"}, {"accept", true}, {"gamemode", "survival"}}));
  EXPECT_EQ(friends().lan_port.get(), 25565) << "kept only from the accepting answer";
}

TEST_F(ModChannel, SkipsLinesThatAreNotJsonAndEndsOnOnesThatAreNotText) {
  auto client = mod();
  client->send_line("not json");
  client->send_line(R"({"type":"notice","title":"after"})");
  ASSERT_TRUE(eventually([&] { return !payloads("friends:notice").empty(); }));
  EXPECT_TRUE(ipc_connected(ipc()));
  client->send_line("{\"type\":\"notice\",\"title\":\"\xff\"}");
  EXPECT_TRUE(client->closed_by_peer());
  EXPECT_TRUE(eventually([&] { return !ipc_connected(ipc()); }));
}

TEST_F(ModChannel, SkipsLinesNestedTooDeepAndReadsOn) {
  const std::string deep = launcher::test::nested_arrays();
  const std::string lines[] = {
      R"({"type":)" + deep + "}",
      R"({"type":"notice","title":)" + deep + "}",
      R"({"type":"state","state":"hosting","server":)" + deep + "}",
      deep,
  };
  auto client = mod();
  for (const auto& line : lines) client->send_line(line);
  client->send_line(R"({"type":"notice","title":"after"})");
  ASSERT_TRUE(eventually([&] { return !payloads("friends:notice").empty(); }));
  EXPECT_EQ(payloads("friends:notice"), std::vector<json>{json({{"body", nullptr}, {"title", "after"}})});
  EXPECT_FALSE(friends().mod_state.get().has_value()) << "the deep state was not kept";
  EXPECT_TRUE(ipc_connected(ipc()));
}

TEST_F(ModChannel, EndsAConnectionWhoseLineNeverEnds) {
  auto client = mod();
  client->send(std::string(kLongestLine + 1, 'x'));
  EXPECT_TRUE(client->closed_by_peer());
  EXPECT_TRUE(eventually([&] { return !ipc_connected(ipc()); }));
}

TEST_F(ModChannel, DeclinesAnInvitationAnsweredInTheGame) {
  friends().invites.with([](auto& invites) { invites["i1"] = friends::Invite{"u1", "Alex", "aurora"}; });
  auto client = mod();
  client->send_line(R"({"type":"invite_decline","inviteId":"i1"})");
  EXPECT_EQ(client->read_line(), R"({"inviteId":"i1","type":"invite_cancelled"})");
  ASSERT_TRUE(eventually([&] { return !payloads("friends:invite-cancelled").empty(); }));
  EXPECT_EQ(payloads("friends:invite-cancelled")[0], json({{"inviteId", "i1"}, {"reason", "answered"}}));
  EXPECT_EQ(to_service(), (std::vector<json>{{{"inviteId", "i1"}, {"type", "invite_decline"}}}));
  EXPECT_TRUE(friends().invites.get().empty());
}

using launcher::test::open_descriptors;

// Idle local connections that never authenticate: only a handful may wait
// for their line at once, each newcomer taking the place of the oldest, so
// that they can neither use up the launcher's descriptors nor keep the mod
// out while they wait out their time.
TEST(ModChannelLimits, KeepsOnlyTheNewestHandfulWaitingToAuthenticate) {
  FriendsEnv env(std::nullopt);
  // Long enough that nothing is closed for its silence while the test looks.
  ASSERT_TRUE(open_ipc(env.app, startup::ipc_hooks(), {.auth_timeout = 10s}));
  const auto& ipc = env.app.state<Ipc>();
  constexpr std::size_t kIdle = 60;
  const auto before = open_descriptors();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (std::size_t i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<LoopbackClient>(ipc.port()));
  // The listen queue keeps them in order, so the last ones are those kept.
  const std::size_t kept_from = kIdle - kMostAwaitingAuth;
  for (std::size_t i = 0; i < kept_from; ++i) EXPECT_TRUE(idle[i]->closed_by_peer(2s)) << i << " was kept waiting";
  for (std::size_t i = kept_from; i < kIdle; ++i) EXPECT_FALSE(idle[i]->closed_by_peer(1ms)) << i;
  EXPECT_LE(open_descriptors(), before + kIdle + kMostAwaitingAuth + 2) << "the launcher's side holds only a handful";

  // With a handful still waiting, the mod gets in at once, in place of the
  // oldest of them.
  LoopbackClient mod(ipc.port());
  mod.send_line(json{{"type", "auth"}, {"token", ipc.token()}}.dump());
  EXPECT_EQ(mod.read_line(2s), R"({"launcher":"0.1.0","type":"welcome"})");
  EXPECT_TRUE(idle[kept_from]->closed_by_peer(2s));
  for (std::size_t i = kept_from + 1; i < kIdle; ++i) EXPECT_FALSE(idle[i]->closed_by_peer(1ms)) << i;
  EXPECT_TRUE(ipc_connected(ipc));
  // An authenticated mod no longer counts among those waiting: newcomers
  // never close it.
  std::vector<std::unique_ptr<LoopbackClient>> more;
  for (std::size_t i = 0; i < 2 * kMostAwaitingAuth; ++i) more.push_back(std::make_unique<LoopbackClient>(ipc.port()));
  EXPECT_TRUE(more.front()->closed_by_peer(2s));
  EXPECT_FALSE(mod.closed_by_peer(100ms));
  EXPECT_TRUE(ipc_connected(ipc));
}

// The system refuses accepts for a while (no descriptors left); the mod that
// waited in the listen queue still gets in once descriptors are free again.
TEST_F(ModChannel, KeepsAcceptingAfterTheSystemRanOutOfDescriptors) {
#ifdef __SANITIZE_ADDRESS__
  // The address build checks undefined behaviour too, and that check of an
  // object's dynamic type opens a pipe to probe memory: in the window
  // without descriptors any thread's check fails on valid objects.
  GTEST_SKIP() << "UndefinedBehaviorSanitizer needs descriptors this test takes away";
#endif
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ipc().port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The mod's own descriptor exists before the limit drops; it connects after.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  std::this_thread::sleep_for(100ms);  // the loop meets EMFILE, more than once
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_TRUE(connected);

  auto line = auth(ipc().token()) + "\n";
  ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  std::string received;
  pollfd entry{fd, POLLIN, 0};
  while (received.find('\n') == std::string::npos && ::poll(&entry, 1, 5000) > 0) {
    char chunk[256];
    auto got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    received.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  EXPECT_EQ(received.substr(0, received.find('\n')), R"({"launcher":"0.1.0","type":"welcome"})");
}

}  // namespace
}  // namespace launcher::ipc
