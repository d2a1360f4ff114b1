/*
 * Feeds the friends service's join messages to the handler and checks what each side then sees:
 * page events, lines on the companion-mod channel, messages back to the service and the state left
 * in Friends. The tests fill pending_join, lan_port or running_game by hand, so they start right
 * at the message in question. The joiner's messages are matched with the pending join by
 * requestId; the host's lead to a tunnel through a relay. Two tests sign out around the handling,
 * which the generation number passed to the handler has to reveal.
 */
#include "friends/join_messages.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "auth/accounts.h"
#include "folders/game_folder_record.h"
#include "friends/friends_messages.h"
#include "friends/friends_lifecycle.h"
#include "friends/join_env.h"
#include "support/fake_relay.h"
#include "support/fake_secret_store.h"

namespace launcher::friends {
namespace {

using namespace std::chrono_literals;
using launcher::test::eventually;
using nlohmann::json;
using test::JoinEnv;
using test::ScriptedService;

TEST(JoinMessages, TheJoinersPhasesFollowTheServicesAnswers) {
  struct Case {
    const char* shows;
    json message;
    json event;  // friends:join
    bool pending_kept;
    std::optional<std::string> to_mod;
  };
  // Acceptance needs the JSON boolean: the string "true" in the second case counts as declined. An
  // answer or cancel for r9 still raises its event, but r1 stays pending. A cancel without a
  // reason carries null, both in the event and to the mod.
  const Case cases[] = {
      {"accepted", {{"type", "join_answer"}, {"requestId", "r1"}, {"accept", true}},
       {{"requestId", "r1"}, {"phase", "accepted"}}, true, std::nullopt},
      {"declined", {{"type", "join_answer"}, {"requestId", "r1"}, {"accept", "true"}},
       {{"requestId", "r1"}, {"phase", "declined"}}, false, std::nullopt},
      {"declined for another request", {{"type", "join_answer"}, {"requestId", "r9"}, {"accept", false}},
       {{"requestId", "r9"}, {"phase", "declined"}}, true, std::nullopt},
      {"cancelled", {{"type", "join_cancel"}, {"requestId", "r1"}, {"reason", "expired"}},
       {{"requestId", "r1"}, {"phase", "cancelled"}, {"reason", "expired"}}, false,
       R"({"reason":"expired","requestId":"r1","type":"request_cancelled"})"},
      {"cancelled for another request", {{"type", "join_cancel"}, {"requestId", "r9"}},
       {{"requestId", "r9"}, {"phase", "cancelled"}, {"reason", nullptr}}, true,
       R"({"reason":null,"requestId":"r9","type":"request_cancelled"})"},
  };
  for (const auto& c : cases) {
    JoinEnv join;
    auto mod = join.mod();
    join.friends().pending_join.set(PendingJoin{"r1", "aurora"});
    join.handle(c.message);
    EXPECT_EQ(join.payloads("friends:join"), std::vector<json>{c.event}) << c.shows;
    EXPECT_EQ(join.friends().pending_join.get().has_value(), c.pending_kept) << c.shows;
    // A line that is due gets up to five seconds; 100 ms of silence will do when none is. The text
    // compares exactly because nlohmann::json writes object keys in alphabetical order: reason,
    // requestId, type.
    EXPECT_EQ(mod->read_line(c.to_mod ? 5000ms : 100ms), c.to_mod) << c.shows;
  }
}

TEST(JoinMessages, SessionReadyWithoutAPendingJoinDoesNothing) {
  JoinEnv join;
  // A join is pending here, but as r1; the message names r2, so it must neither take r1 nor open a
  // listener.
  join.friends().pending_join.set(PendingJoin{"r1", "aurora"});
  join.handle({{"type", "session_ready"}, {"requestId", "r2"}, {"joinToken", "t"}});
  EXPECT_TRUE(join.payloads("friends:join").empty());
  EXPECT_TRUE(join.friends().pending_join.get());
  EXPECT_FALSE(join.friends().join_listener.get());
}

TEST(JoinMessages, SessionReadyFailsWhenThePackIsGoneOrTheTokenUnusable) {
  struct Case {
    const char* shows;
    std::string profile;
    std::string token;
    std::string message;
  };
  // JoinEnv's catalog holds aurora and islands, so deleted-pack is not found. The second case has
  // a known pack and fails on the space inside the token.
  const Case cases[] = {
      {"a pack no longer there", "deleted-pack", "t", "That modpack isn't available any more"},
      {"a token with a space", "aurora", "t FJ1", "The relay sent a token that can't be used"},
  };
  for (const auto& c : cases) {
    JoinEnv join;
    join.friends().pending_join.set(PendingJoin{"r1", c.profile});
    join.handle({{"type", "session_ready"}, {"requestId", "r1"}, {"joinToken", c.token}});
    EXPECT_EQ(join.payloads("friends:join"),
              (std::vector<json>{{{"requestId", "r1"}, {"phase", "failed"}, {"message", c.message}}}))
        << c.shows;
    EXPECT_FALSE(join.friends().pending_join.get()) << c.shows;
  }
}

// Sockets of this process listening for TCP connections.
std::size_t own_listeners() {
  // Links under /proc/self/fd read like socket:[12345]. Cutting 8 characters in front and one
  // behind leaves the inode: at length 14, substr(8, 5) gives 12345.
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can be closed between the listing and the read; the error code turns that into
    // an empty target, which matches nothing, instead of an exception.
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  // This table lists IPv4 sockets of the whole network namespace, other processes included, so the
  // inodes gathered above pick out our own. IPv6 listeners are not counted.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::size_t count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    // The inode is the tenth column. Both queue sizes are joined by a colon and so fill one field.
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // State 0A is TCP_LISTEN, in hexadecimal.
    if (state == "0A" && inodes.contains(inode)) ++count;
  }
  return count;
}

// The listener a session_ready opens lets the game into the friend's world
// on this player's token: it goes with the join, however the join ends.
TEST(JoinMessages, EveryEndingOfAJoinClosesItsListener) {
  // Records a game folder that the test does not create, so the join gets as far as launching and
  // then fails.
  const auto gone_folder = [](JoinEnv& join) {
    join.env.app.manage(std::make_shared<auth::Accounts>(std::make_shared<launcher::test::FakeSecretStore>()));
    ASSERT_TRUE(folders::write_game_folder(join.env.home.root() / "unplugged-drive"));
  };
  const auto game_runs = [](JoinEnv& join) { join.run_game("aurora"); };
  struct Case {
    const char* shows;
    std::string profile;
    std::function<void(JoinEnv&)> before;
    json event;  // friends:join
    bool kept_until_the_end;  // the listener stays open until end is called
    std::function<void(JoinEnv&)> end;
  };
  // The first four joins end without help; the last two keep the listener for the running game
  // until end is called. The fourth has already announced its launch, so its event says launching
  // although the launch fails.
  const Case cases[] = {
      {"a pack no longer there", "deleted-pack", nullptr,
       {{"requestId", "r1"}, {"phase", "failed"}, {"message", "That modpack isn't available any more"}}, false, nullptr},
      {"a launch runs", "aurora", [](JoinEnv& join) { ASSERT_TRUE(join.folder_use().claim_busy()); },
       {{"requestId", "r1"}, {"phase", "failed"}, {"message", "Minecraft is already starting or running"}}, false,
       nullptr},
      {"the game folder moves", "aurora",
       [](JoinEnv& join) {
         ASSERT_TRUE(join.folder_use().hold(folder_use::Activity::move));
       },
       {{"requestId", "r1"}, {"phase", "failed"}, {"message", "The game folder is being moved. Play again once it's done."}},
       false, nullptr},
      {"the launch fails before its game runs", "aurora", gone_folder,
       {{"requestId", "r1"}, {"phase", "launching"}, {"profileId", "aurora"}}, false, nullptr},
      {"the game ends", "aurora", game_runs, {{"requestId", "r1"}, {"phase", "connecting"}}, true,
       [](JoinEnv& join) { join.launch().hooks().running_game(join.env.app, nullptr, nullptr); }},
      {"the player signs out", "aurora", game_runs, {{"requestId", "r1"}, {"phase", "connecting"}}, true,
       [](JoinEnv& join) { reset_friends(join.friends(), join.env.app); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    JoinEnv join;
    auto mod = join.mod();
    if (c.before) c.before(join);
    // Counted after the mod channel is open, since its listener belongs to this process too. From
    // here on a difference of one is the join's listener.
    const auto before = own_listeners();
    join.friends().pending_join.set(PendingJoin{"r1", c.profile});
    join.handle({{"type", "session_ready"}, {"requestId", "r1"}, {"joinToken", "t"}});
    EXPECT_EQ(join.payloads("friends:join"), std::vector<json>{c.event});
    if (c.kept_until_the_end) {
      EXPECT_EQ(own_listeners(), before + 1) << "the game may connect";
      c.end(join);
    }
    // The close may come after the handling has returned, so the count is given time. Looking at
    // the sockets too catches a listener dropped from the state but left open.
    EXPECT_TRUE(eventually([&] { return own_listeners() == before; })) << own_listeners() - before << " left open";
    EXPECT_FALSE(join.friends().join_listener.get().has_value());
  }
}

// A session_ready read before a sign-out and handled after it belongs to
// the account that went: its listener is not kept.
TEST(JoinMessages, AJoinHandledAcrossASignOutKeepsNoListener) {
  JoinEnv join;
  auto mod = join.mod();
  join.run_game("aurora");
  // Taken before the sign-out and handed to the handler below, as for a message read while the old
  // account was still connected.
  const auto generation = join.friends().generation.load();
  const auto before = own_listeners();
  reset_friends(join.friends(), join.env.app);
  // Put back after the reset so that the requestId matches; otherwise the message would be ignored
  // for want of a pending join, whatever its generation.
  join.friends().pending_join.set(PendingJoin{"r1", "aurora"});
  join.env.run(handle_friends_message(join.friends(), join.env.app,
                                      {{"type", "session_ready"}, {"requestId", "r1"}, {"joinToken", "t"}}, generation));
  EXPECT_TRUE(eventually([&] { return own_listeners() == before; })) << own_listeners() - before << " left open";
  EXPECT_FALSE(join.friends().join_listener.get().has_value());
  // Reads until the mod has been quiet for 200 ms. Other lines may come, but connect must not be
  // among them.
  for (auto line = mod->read_line(200ms); line; line = mod->read_line(200ms))
    EXPECT_NE(json::parse(*line)["type"], "connect") << "the game is not told to connect";
}

TEST(JoinMessages, TheHostSeesWhoAsksAndWhetherTheGameCouldShowIt) {
  struct Case {
    const char* shows;
    bool mod;
    json invited;
    std::string phase;
    bool cancelled;
  };
  // With a mod connected, invited decides between asked and joining. Without one even an invited
  // guest is missed, and the service is told so with the reason unavailable.
  const Case cases[] = {
      {"asked", true, false, "asked", false},
      {"answering an invitation", true, true, "joining", false},
      {"no game to ask", false, true, "missed", true},
  };
  for (const auto& c : cases) {
    JoinEnv join;
    ScriptedService service(join.env);
    auto mod = c.mod ? join.mod() : nullptr;
    join.handle({{"type", "join_request"}, {"requestId", "r1"}, {"from", "u2"}, {"fromName", "Sam"}, {"invited", c.invited}});
    EXPECT_EQ(join.payloads("friends:incoming"), (std::vector<json>{{{"name", "Sam"}, {"phase", c.phase}}})) << c.shows;
    if (mod) {
      EXPECT_EQ(json::parse(mod->read_line().value_or("null")),
                json({{"type", "incoming_request"}, {"requestId", "r1"}, {"from", "u2"}, {"name", "Sam"},
                      {"timeout", 60}, {"invited", c.invited == true}}))
          << c.shows;
    }
    // Gives both the expected cancel and a message that should not have been sent time to reach
    // the service.
    std::this_thread::sleep_for(50ms);
    auto expected = c.cancelled ? std::vector<json>{{{"type", "join_cancel"}, {"requestId", "r1"}, {"reason", "unavailable"}}}
                                : std::vector<json>{};
    EXPECT_EQ(service.received(), expected) << c.shows;
  }
}

// The host cannot share its world: the guest was let in already, so the
// service, the game and the pages all learn that it failed.
TEST(JoinMessages, AHostThatCannotShareItsWorldSaysSoEverywhere) {
  launcher::test::FakeRelay relay;
  relay.set_answer("no such world");
  struct Case {
    const char* shows;
    std::optional<std::uint16_t> lan_port;
    json token;
    std::string message;
  };
  // The cases fail for different reasons: no port to share, no token, the relay's refusal with its
  // answer in parentheses, and a token whose newline would break the one-line request to the
  // relay.
  const Case cases[] = {
      {"no world open to LAN", std::nullopt, "tok", "The world isn't open to LAN"},
      {"no relay token", 25565, nullptr, "No relay token"},
      {"a relay that refuses", 25565, "tok", "The relay refused the tunnel (no such world)"},
      {"a token the line cannot carry", 25565, "to\nk", "The relay sent a token that can't be used"},
  };
  for (const auto& c : cases) {
    JoinEnv join;
    ScriptedService service(join.env);
    auto mod = join.mod();
    join.friends().lan_port.set(c.lan_port);
    json message = {{"type", "join_accepted"}, {"requestId", "r1"}, {"from", "u2"}, {"fromName", "Sam"},
                    {"gamemode", "creative"},  {"relayHost", "127.0.0.1"}, {"relayPort", relay.tcp_port()}};
    if (!c.token.is_null()) message["relayToken"] = c.token;
    ::testing::internal::CaptureStderr();
    join.handle(message);
    auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("friend join: couldn't share the world: " + c.message + "\n"), std::string::npos) << logged;
    // The allow comes first because the guest is let in before the tunnel is tried; the
    // request_cancelled that follows takes it back.
    EXPECT_EQ(json::parse(mod->read_line().value_or("null"))["type"], "allow") << c.shows;
    EXPECT_EQ(mod->read_line(), R"({"reason":"tunnel_failed","requestId":"r1","type":"request_cancelled"})") << c.shows;
    EXPECT_EQ(join.payloads("friends:incoming"),
              (std::vector<json>{{{"name", "Sam"}, {"phase", "failed"}, {"message", c.message}}}))
        << c.shows;
    ASSERT_TRUE(eventually([&] { return !service.received().empty(); })) << c.shows;
    EXPECT_EQ(service.received(),
              (std::vector<json>{{{"type", "join_cancel"}, {"requestId", "r1"}, {"reason", "tunnel_failed"}}}))
        << c.shows;
    EXPECT_FALSE(join.friends().host_tunnel.get()) << c.shows;
  }
}

// A relay on 127.0.0.1 that takes one host and answers "OK" only when the
// test lets it, so that the test can sign out while the host waits for it.
class HeldRelay {
 public:
  HeldRelay() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Plays the relay in order: take the host, read its request up to the newline, report asked,
    // wait for answer(), send OK, then read until the connection ends and report ended.
    thread_ = std::thread([this] {
      peer_ = ::accept(listener_, nullptr, nullptr);
      char c = 0;
      while (::read(peer_, &c, 1) == 1 && c != '\n') {
      }
      asked_.set_value();
      answer_future_.wait();
      [[maybe_unused]] auto written = ::write(peer_, "OK\n", 3);
      while (::read(peer_, &c, 1) == 1) {
      }
      ended_.set_value();
    });
  }
  // Never held up by a test that failed halfway.
  ~HeldRelay() {
    // The thread can block in three places: the answer frees it from the wait, the listener's
    // shutdown from accept, the peer's from read. Closing waits for the join, so no descriptor
    // number is reused under the thread.
    if (!answered_) answer();
    ::shutdown(listener_, SHUT_RDWR);
    if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
    thread_.join();
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  bool asked() { return asked_future_.wait_for(5s) == std::future_status::ready; }
  void answer() {
    // Keeps the destructor from setting the promise again, which would throw. A test may therefore
    // call this only once.
    answered_ = true;
    answer_.set_value();
  }
  // Whether the host's control connection ends.
  bool ended() { return ended_future_.wait_for(5s) == std::future_status::ready; }

 private:
  int listener_ = -1;
  std::atomic<int> peer_{-1};
  std::uint16_t port_ = 0;
  bool answered_ = false;
  std::promise<void> asked_, answer_, ended_;
  std::future<void> asked_future_ = asked_.get_future();
  std::future<void> answer_future_ = answer_.get_future();
  std::future<void> ended_future_ = ended_.get_future();
  std::thread thread_;
};

TEST(JoinMessages, ATunnelOpenedAcrossASignOutIsNotKept) {
  HeldRelay relay;
  JoinEnv join;
  ScriptedService service(join.env);
  join.friends().lan_port.set(25565);
  json message = {{"type", "join_accepted"}, {"requestId", "r1"}, {"from", "u2"}, {"fromName", "Sam"},
                  {"relayToken", "tok"},     {"relayHost", "127.0.0.1"}, {"relayPort", relay.port()}};
  const auto generation = join.friends().generation.load();
  // On a thread of its own because the handler waits for the relay's OK, which this test holds
  // back until after the sign-out.
  auto handled = std::async(std::launch::async, [&] {
    join.env.run(handle_friends_message(join.friends(), join.env.app, message, generation));
  });
  // The request has reached the relay, so the handler now stands between asking and being
  // answered, where the sign-out has to hit.
  ASSERT_TRUE(relay.asked());
  reset_friends(join.friends(), join.env.app);
  relay.answer();
  handled.get();
  EXPECT_FALSE(join.friends().host_tunnel.get()) << "the old account's tunnel is not kept";
  EXPECT_TRUE(relay.ended()) << "and its relay connection is closed";
  EXPECT_TRUE(service.received().empty()) << "no session_ready";
}

TEST(JoinMessages, HostLeftWithoutAListenerOnlyTellsTheMod) {
  JoinEnv join;
  auto mod = join.mod();
  // No join_listener is set, so the mod's session_over is the one effect to look for.
  join.handle({{"type", "host_left"}, {"name", "Alex"}});
  EXPECT_EQ(mod->read_line(), R"({"name":"Alex","type":"session_over"})");
}

}  // namespace
}  // namespace launcher::friends
