/*
 * Checks the launcher's way to a relay step by step: choosing the endpoint from a message,
 * building the request line, connecting over TCP or WebSocket, and reading the one-line answer.
 * The relays are fakes in the same process, reached over loopback. Coroutines run on a `Runtime`,
 * mostly through `block_on`, which hands their result back to the test; the abort test spawns its
 * task instead, so that it can end it from outside. Limits are set to fractions of a second where
 * a test waits for them to pass, and to an hour where they must not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "friends/friends_env.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/loopback_client.h"
#include "tunnel/relay_endpoint.h"
#include "tunnel/tcp_byte_stream.h"

namespace launcher::tunnel {
namespace {

using namespace std::chrono_literals;
using launcher::test::LoopbackClient;
using nlohmann::json;

// A relay connection as the launcher holds it, and the relay's end of it.
struct Connection {
  // Port 0 lets the system pick a free port. The client connects first and waits in the listener's
  // queue, so the blocking accept that follows finds it there and no second thread is needed. The
  // runtime has to outlive this object, whose listener runs on its `io()`.
  explicit Connection(runtime::Runtime& rt) : listener(rt.io(), {boost::asio::ip::address_v4::loopback(), 0}) {
    relay = std::make_unique<LoopbackClient>(listener.local_endpoint().port());
    stream = tcp_byte_stream(listener.accept());
  }
  // Declared first because the constructor's body needs it open to make the other two; being
  // first, it is also destroyed last.
  boost::asio::ip::tcp::acceptor listener;
  std::unique_ptr<LoopbackClient> relay;
  std::shared_ptr<ByteStream> stream;
};

// What follows the line belongs to whoever reads the stream next, so the reader must not take it:
// after "OK\nPING\n" the answer is "OK" and "PING\n" is still there to read.
TEST(ReadRelayAnswer, ReadsOneTrimmedLineAndNothingAfterIt) {
  struct Case {
    const char* shows;
    std::string sent;
    Result<std::string> answer;
    std::string left;  // what the stream still holds
  };
  const std::string long_line(300, 'a');
  // The answer is trimmed but its case is kept. A byte that isn't valid UTF-8 turns into the
  // replacement character U+FFFD, written here as its three bytes ef bf bd.
  const Case cases[] = {
      {"OK with a carriage return", "OK\r\n", "OK", ""},
      {"OK with spaces around it", " OK \n", "OK", ""},
      {"lower case, which callers refuse", "ok\n", "ok", ""},
      {"a refusal", "no such session\n", "no such session", ""},
      {"300 bytes without a line feed, cut at 201", long_line, std::string(201, 'a'), std::string(98, 'a')},
      {"the byte after the line feed", "OK\nPING\n", "OK", "PING\n"},
      {"bytes that are not UTF-8", "\xffOK\n", "\xef\xbf\xbdOK", ""},
      {"the end before a line feed", "OK", fail("unexpected end of file"), ""},
  };
  for (const auto& c : cases) {
    runtime::Runtime rt(1);
    Connection connection(rt);
    connection.relay->send(c.sent);
    // This case has no line feed, so the relay closes its sending side to produce the end of file;
    // otherwise the read would wait for its 2 s deadline and fail for another reason.
    if (c.sent == "OK") connection.relay->shutdown_send();
    auto answer = launcher::test::block_on(rt, read_relay_answer(*connection.stream, 2s));
    EXPECT_EQ(answer, c.answer) << c.shows;
    // With nothing left to read on an open connection, the read below would wait for bytes that
    // never come.
    if (c.left.empty()) continue;
    std::string left(c.left.size(), '\0');
    auto read = launcher::test::block_on(rt, connection.stream->read_some(std::span<char>(left)));
    // One read may return fewer bytes than were sent, so just the part that arrived is compared;
    // the next check makes sure that it isn't empty.
    EXPECT_EQ(left.substr(0, read.bytes), c.left.substr(0, read.bytes)) << c.shows;
    EXPECT_GT(read.bytes, 0u) << c.shows;
  }
}

// One deadline for the whole line: a relay that sends a byte now and then
// cannot hold the caller longer than it.
TEST(ReadRelayAnswer, GivesUpWhenTheLineTakesTooLong) {
  // The first round is a relay that says nothing, for which the sender thread ends at once; the
  // second sends a byte every 20 ms.
  for (bool trickle : {false, true}) {
    runtime::Runtime rt(1);
    Connection connection(rt);
    // Declared after `connection`, so it is stopped and joined before the connection it writes to
    // is destroyed.
    std::jthread sender([&](std::stop_token stop) {
      while (trickle && !stop.stop_requested()) {
        connection.relay->send("a");
        std::this_thread::sleep_for(20ms);
      }
    });
    auto start = std::chrono::steady_clock::now();
    auto answer = launcher::test::block_on(rt, read_relay_answer(*connection.stream, 150ms));
    EXPECT_EQ(answer, Result<std::string>(fail("The relay didn't answer"))) << trickle;
    // Tells one deadline from a timer restarted by each byte: at 20 ms a byte, such a timer would
    // not run out, and the cut at 201 bytes would come after about 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << trickle;
  }
}

TEST(RelayEndpoint, ComesFromTheMessageAndTheCatalogsBase) {
  struct Case {
    const char* shows;
    std::optional<std::string> base;
    json message;
    std::variant<RelayEndpoint::WebSocket, RelayEndpoint::Tcp> expected;
  };
  // 65536 + 7000 would become 7000 if it were cut to 16 bits, so the expected 0 shows that the
  // range is checked first. For the WebSocket form the leading "http" of the base becomes "ws",
  // which turns "https" into "wss", and "/api/relay" is added after the base's own path.
  const Case cases[] = {
      {"nothing given", std::nullopt, json::object(), RelayEndpoint::Tcp{"127.0.0.1", 0}},
      {"host and port", "https://api.example", {{"relayHost", "relay.example"}, {"relayPort", 7000}},
       RelayEndpoint::Tcp{"relay.example", 7000}},
      {"a port past 65535 is absent", std::nullopt, {{"relayPort", 65536 + 7000}}, RelayEndpoint::Tcp{"127.0.0.1", 0}},
      {"a negative port is absent", std::nullopt, {{"relayPort", -1}}, RelayEndpoint::Tcp{"127.0.0.1", 0}},
      {"relayWs without a base", std::nullopt, {{"relayWs", true}, {"relayPort", 7000}},
       RelayEndpoint::Tcp{"127.0.0.1", 7000}},
      {"relayWs over https", "https://api.example/x", {{"relayWs", true}}, RelayEndpoint::WebSocket{"wss://api.example/x/api/relay"}},
      {"only the first http changes", "http://http.example/http", {{"relayWs", true}},
       RelayEndpoint::WebSocket{"ws://http.example/http/api/relay"}},
      {"relayWs that is not true", "https://api.example", {{"relayWs", "yes"}}, RelayEndpoint::Tcp{"127.0.0.1", 0}},
      {"relayWs below a base that is no web address", "ftp://api.example", {{"relayWs", true}, {"relayPort", 7000}},
       RelayEndpoint::Tcp{"127.0.0.1", 7000}},
  };
  for (const auto& c : cases) {
    friends::test::FriendsEnv env(c.base);
    auto endpoint = relay_endpoint(env.app, c.message);
    // The expected form decides which one is asked of the result; if the result holds the other,
    // `got` is null and the test stops there.
    if (auto* want = std::get_if<RelayEndpoint::Tcp>(&c.expected)) {
      auto* got = std::get_if<RelayEndpoint::Tcp>(&endpoint.form);
      ASSERT_TRUE(got) << c.shows;
      EXPECT_EQ(got->host, want->host) << c.shows;
      EXPECT_EQ(got->port, want->port) << c.shows;
    } else {
      auto* got = std::get_if<RelayEndpoint::WebSocket>(&endpoint.form);
      ASSERT_TRUE(got) << c.shows;
      EXPECT_EQ(got->url, std::get<RelayEndpoint::WebSocket>(c.expected).url) << c.shows;
    }
  }
}

// The request is one line of words parted by spaces, so a space or control character inside a word
// would change its meaning: "a\nFJ1 HOST x" would add a second request.
TEST(RelayRequestLine, RefusesWordsThatWouldBendTheLine) {
  EXPECT_EQ(relay_request_line("JOIN", "abc-123"), Result<std::string>("FJ1 JOIN abc-123\n"));
  EXPECT_EQ(relay_request_line("DATA", ""), Result<std::string>("FJ1 DATA \n")) << "an empty id is a word too";
  // The length 5 is given because a string built from the bare literal would end at the zero byte
  // and lose the character under test.
  for (const std::string& word : std::vector<std::string>{"a b", "a\nFJ1 HOST x", "a\r", "tab\there", std::string("nul\0x", 5), "del\x7f"})
    EXPECT_FALSE(relay_request_line("HOST", word)) << word;
}

TEST(RelayConnect, WordsWhatKeepsItFromTheRelay) {
  runtime::Runtime rt(1);
  // A port that nothing listens on.
  boost::asio::ip::tcp::acceptor closed(rt.io(), {boost::asio::ip::address_v4::loopback(), 0});
  // Read while the acceptor is still open; once it is closed it has no local endpoint to ask for.
  const auto port = closed.local_endpoint().port();
  closed.close();
  auto tcp = launcher::test::block_on(
      rt, relay_connect({RelayEndpoint::Tcp{"127.0.0.1", port}}, "FJ1 JOIN x\n", RelayOptions{}));
  ASSERT_FALSE(tcp);
  EXPECT_EQ(tcp.error(), "Can't reach the relay at 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  // The same failure by the other form: the message names the full URL where the TCP one names
  // host and port.
  auto ws = launcher::test::block_on(
      rt, relay_connect({RelayEndpoint::WebSocket{"ws://127.0.0.1:" + std::to_string(port) + "/api/relay"}},
                        "FJ1 JOIN x\n", RelayOptions{}));
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error(),
            "Can't reach the relay at ws://127.0.0.1:" + std::to_string(port) + "/api/relay: Connection refused");
}

// A WebSocket relay that stops answering, pings and close frames alike,
// keeps neither the tunnel nor its socket: closing and reading both end
// within their limits.
TEST(RelayConnect, AWebSocketRelayThatStopsAnsweringIsLetGo) {
  struct Case {
    const char* shows;
    bool close_first;  // else wait for a byte that never comes
  };
  const Case cases[] = {{"a close frame never answered", true}, {"a silence", false}};
  for (const auto& c : cases) {
    launcher::test::FakeHttpServer relay;
    // The relay still accepts the connection and the upgrade, so `relay_connect` succeeds and the
    // silence starts after it.
    relay.websocket("/api/relay", {.deaf = true});
    runtime::Runtime rt(2);
    // Both limits lie far below the 5 s sleep that each wait races against and the 2 s allowed in
    // total, so a limit that doesn't work shows as a failure and not as a hung test.
    const RelayOptions options{.idle_timeout = 300ms, .close_timeout = 100ms};
    const RelayEndpoint endpoint{RelayEndpoint::WebSocket{relay.url("/api/relay").replace(0, 4, "ws")}};
    auto connected = launcher::test::block_on(rt, relay_connect(endpoint, "FJ1 JOIN x\n", options));
    ASSERT_TRUE(connected) << connected.error();
    auto stream = std::move(*connected);
    ASSERT_TRUE(launcher::test::eventually([&] { return relay.websocket_connections() == 1; })) << c.shows;
    const auto start = runtime::Clock::now();
    const bool ended = launcher::test::block_on(rt, [&]() -> runtime::Task<bool> {
      using namespace boost::asio::experimental::awaitable_operators;
      if (c.close_first) {
        // The `||` ends with whichever finishes first and cancels the other. Index 0 means that
        // the shutdown ended before the sleep did.
        auto outcome = co_await (stream->shutdown_send() || runtime::sleep_for(5s));
        co_return outcome.index() == 0;
      }
      std::array<char, 16> buffer;
      auto outcome = co_await (stream->read_some(buffer) || runtime::sleep_for(5s));
      // Finishing first is not enough for the read: it has to end with an error, as the relay sent
      // no bytes.
      co_return outcome.index() == 0 && std::get<0>(outcome).error;
    });
    EXPECT_TRUE(ended) << c.shows;
    EXPECT_LT(runtime::Clock::now() - start, 2s) << c.shows;
    // `stream` is still alive here, so its destruction can't be what closed the socket.
    EXPECT_TRUE(launcher::test::eventually([&] { return relay.websocket_connections() == 0; }))
        << c.shows << ": the socket is closed too";
  }
}

// A WebSocket relay that takes the connection and never answers the upgrade.
struct StalledRelay {
  // The TCP connection succeeds and the request arrives, so what stalls is the wait for the
  // upgrade.
  StalledRelay() { server.route("GET", "/api/relay", launcher::test::Reply::stall()); }
  RelayEndpoint endpoint() const { return {RelayEndpoint::WebSocket{server.url("/api/relay").replace(0, 4, "ws")}}; }
  launcher::test::FakeHttpServer server;
};

// The connect limit has to cover the WebSocket upgrade too, not just the TCP connection, which the
// stalled relay accepts.
TEST(RelayConnect, AWebSocketRelayThatNeverOpensTimesOutWithinItsBound) {
  StalledRelay relay;
  runtime::Runtime rt(2);
  const RelayOptions options{.connect_timeout = 100ms};
  auto connected = launcher::test::block_on(rt, relay_connect(relay.endpoint(), "FJ1 JOIN x\n", options));
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error(), "Can't reach the relay at " + relay.server.url("/api/relay").replace(0, 4, "ws") +
                                   ": timed out");
}

// An abort ends the task where it waits on the relay; the task goes no
// further, rather than taking the abort for the relay's failure.
TEST(RelayConnect, AnAbortEndsTheWaitOnTheRelay) {
  struct Case {
    const char* shows;
    std::function<runtime::Task<void>(runtime::Runtime&)> wait;
    std::function<bool()> waits;  // the task has reached the wait
  };
  // Declared outside the cases because their lambdas refer to it. One case connects to it, so a
  // single recorded request shows that the task has reached its wait.
  StalledRelay stalled;
  const Case cases[] = {
      {"connecting to a relay that never opens",
       [&](runtime::Runtime&) -> runtime::Task<void> {
         // Named first: an aggregate built inside a co_await is destroyed twice by g++ 12.
         const RelayOptions options{.connect_timeout = 1h};
         // With an hour's limit, no timeout can end the wait before the abort does.
         auto connecting = relay_connect(stalled.endpoint(), "FJ1 JOIN x\n", options);
         auto connected = co_await std::move(connecting);
         if (connected) (*connected)->close();
       },
       [&] { return stalled.server.requests().size() == 1; }},
      {"reading the answer of a relay that says nothing",
       [](runtime::Runtime& rt) -> runtime::Task<void> {
         // Lives inside the coroutine, so both ends of the connection stay open for as long as the
         // read waits.
         Connection connection(rt);
         [[maybe_unused]] auto answer = co_await read_relay_answer(*connection.stream, 1h);
       },
       // Its first wait is the read: the step that starts it ends there.
       [] { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    runtime::Runtime rt(2);
    // Atomic because the task sets them on the runtime's threads while the test reads them on its
    // own.
    std::atomic<bool> waiting{false}, went_on{false};
    auto task = runtime::spawn(rt.executor(), [&]() -> runtime::Task<void> {
      waiting = true;
      co_await c.wait(rt);
      // Reached when the wait returns in the ordinary way, even with an error, so it would show an
      // abort that was mistaken for a failed relay.
      went_on = true;
    });
    ASSERT_TRUE(launcher::test::eventually([&] { return waiting.load() && c.waits(); }));
    task.abort();
    // Waited for before `went_on` is read; until the task has finished, false could just mean that
    // it hasn't got there yet.
    ASSERT_TRUE(launcher::test::eventually([&] { return task.is_finished(); }));
    EXPECT_FALSE(went_on);
  }
}

}  // namespace
}  // namespace launcher::tunnel
