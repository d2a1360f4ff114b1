/*
 * Drives the HTTP client against a fake server on the local host and judges it from both ends: the
 * Result the caller gets, and the requests, hits and connections the server counted. Most tests
 * script a route, build a Client with short limits on a shared runtime and block the test thread
 * until the answer is in; those about cancelling spawn a task and follow it through atomics.
 * Failures are told apart by wording: "error sending request" before the headers arrive, "error
 * reading response body" after. The timing checks hold because limit, scripted delay and asserted
 * bound lie well apart, so change them together.
 */
#include "http/client.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <utility>
#include <thread>
#include <vector>

#include "runtime/io_thread.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"

namespace launcher::http {
namespace {

using namespace std::chrono_literals;
using runtime::Clock;
using runtime::spawn;
using test::block_on;
using test::eventually;
using test::FakeHttpServer;
using test::Millis;
using test::Piece;
using test::Reply;

// Short time-outs stand in for the application's seconds.
ClientOptions quick(std::optional<Duration> read = std::nullopt, std::optional<Duration> total = std::nullopt) {
  // A limit left out goes on as nullopt, which means no such limit: a test with plain quick() can
  // let the server pause for 800 ms mid-body and still expect success.
  return {.connect_timeout = 2s, .read_timeout = read, .total_timeout = total};
}

// The gap comes before each piece but the first, so count pieces take (count - 1) * gap:
// steady(12, 100ms) lasts 1.1 s and is never silent for longer than 100 ms.
std::vector<Piece> steady(int count, Millis gap, std::string data = "x") {
  std::vector<Piece> pieces;
  for (int i = 0; i < count; ++i) pieces.push_back({i == 0 ? 0ms : gap, data});
  return pieces;
}

class HttpClient : public ::testing::Test {
 protected:
  // Blocks the test thread until the transfer has ended, which is why the lambda may hold the
  // client and the request by reference, and why server.requests().back() afterwards is the
  // request just sent.
  Result<Response> send(Client& client, Request request) {
    return block_on(rt, [&]() { return client.send(std::move(request)); });
  }
  Result<Response> get(Client& client, std::string target) { return send(client, {.url = server.url(target)}); }

  // Clients are locals of the test bodies, so they are destroyed before these two members. The
  // server, declared last, goes before the runtime.
  runtime::Runtime rt{4};
  FakeHttpServer server;
};

TEST_F(HttpClient, SendsMethodBodyHeadersAndUserAgent) {
  struct Case {
    std::string method, body;
  };
  Client client(rt, quick());
  // A request goes out with its own method whatever it carries: a body
  // makes curl send a POST unless the method is named.
  for (const Case& c : {Case{"GET", ""}, Case{"POST", R"({"a":1})"}, Case{"PUT", "raw bytes"}, Case{"DELETE", ""},
                        Case{"GET", "a body"}, Case{"DELETE", "a body"}, Case{"POST", ""}}) {
    SCOPED_TRACE(c.method + " with \"" + c.body + "\"");
    // The route is registered under the case's own method, so a request sent with another method
    // would not find it by this registration.
    server.route(c.method, "/echo", Reply::text(200, "done"));
    auto r = send(client, {.method = c.method,
                           .url = server.url("/echo?q=1"),
                           .headers = {{"X-Token", "abc"}},
                           .body = c.body});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "done");
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/echo?q=1");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.header("User-Agent"), "Hearthlode/0.1.0");
    EXPECT_EQ(seen.header("X-Token"), "abc");
    // Left to itself curl labels a POST body application/x-www-form-urlencoded, so this fails for
    // the POST cases unless the client suppresses that header.
    EXPECT_EQ(seen.header("Content-Type"), std::nullopt);  // none unless the caller names one
    // curl may add "Expect: 100-continue" to a request with a body and then hold the body back for
    // the server's go-ahead; the client must not let that line out.
    EXPECT_EQ(seen.header("Expect"), std::nullopt);
  }
}

TEST_F(HttpClient, FollowsRedirectsToTheFinalAnswer) {
  // The two hops use both forms of Location, a bare path and a full address, and both must be
  // resolved.
  server.route("GET", "/old", Reply::redirect(302, "/moved"));
  server.route("GET", "/moved", Reply::redirect(301, server.url("/new")));
  server.route("GET", "/new", Reply::text(200, "arrived").header("X-Final", "yes"));
  Client client(rt, quick());
  auto r = get(client, "/old");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "arrived");
  // The header was set as X-Final and is asked for as x-final, so the lookup has to ignore case.
  EXPECT_EQ(r->header("x-final"), "yes");  // the headers of the last answer only
  EXPECT_EQ(r->header("Location"), std::nullopt);
  EXPECT_EQ(r->effective_url, server.url("/new"));
  EXPECT_EQ(server.hits("GET", "/new"), 1u);

  server.route("GET", "/loop", Reply::redirect(307, "/loop"));
  // A route that redirects to itself can end only by the client's hop limit, and that has to come
  // back as a failure rather than as the last 307 answer.
  auto endless = get(client, "/loop");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(),
            "error sending request for url (" + server.url("/loop") + "): Number of redirects hit maximum amount");
}

// Addresses come from servers: nothing but http and https may be fetched,
// neither asked for directly nor reached through a redirect.
TEST_F(HttpClient, OnlyHttpAndHttpsAreFetchedEvenThroughARedirect) {
  test::TempDir dir;
  // The file really exists and can be read, so a client that allowed the file scheme would succeed
  // here and fail the test, instead of passing because nothing was found.
  const auto local = dir / "secret.txt";
  { std::ofstream(local) << "local secret"; }
  const std::string file_url = "file://" + local.string();
  // The address points at the fake server's open port, so a connection would be accepted; the
  // refusal has to come from the scheme and not from an unreachable host.
  const std::string ftp_url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x";
  server.route("GET", "/to-file", Reply::redirect(302, file_url));
  server.route("GET", "/to-ftp", Reply::redirect(301, ftp_url));
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"a local file", file_url},
      {"an ftp address", ftp_url},
      {"a redirect to a local file", server.url("/to-file")},
      {"a redirect to ftp", server.url("/to-ftp")},
  };
  Client client(rt, quick());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = send(client, {.url = c.url, .timeout = 2s});  // an ftp client would wait for a greeting
    ASSERT_FALSE(r) << r->status << " " << r->body;
    // The sentence is compared at both ends and not in the middle, which leaves open whether a
    // refused redirect names the address asked for or the one it led to.
    EXPECT_TRUE(r.error().starts_with("error sending request for url (")) << r.error();
    EXPECT_TRUE(r.error().ends_with("): Unsupported protocol")) << r.error();
  }
}

// A whole body is held in memory, so the caller's cap holds whether the
// server announces the length or streams it.
TEST_F(HttpClient, AWholeBodyLongerThanTheCapFails) {
  // 64 * 1024 is the 65536 spelled out in the expected sentence below; change both together.
  constexpr std::uint64_t kCap = 64 * 1024;
  const std::string exact(kCap, 'x');
  const std::string over(kCap + 1, 'x');
  struct Case {
    const char* name;
    Reply reply;
    bool fits;
  };
  // The cap is inclusive: 65536 bytes fit and 65537 do not. The streamed cases cross it in the
  // second piece, so the client has to add up what has arrived. The 500 case shows that send
  // applies the cap whatever the status.
  const Case cases[] = {
      {"exactly the cap, announced", Reply::text(200, exact), true},
      {"exactly the cap, streamed", Reply::stream(200, {{0ms, exact.substr(0, 1000)}, {0ms, exact.substr(1000)}}), true},
      {"one byte over, announced", Reply::text(200, over), false},
      {"one byte over, streamed", Reply::stream(200, {{0ms, over.substr(0, 1000)}, {0ms, over.substr(1000)}}), false},
      {"an error status with a long body", Reply::text(500, over), false},
  };
  Client client(rt, quick());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "/body", c.reply);
    auto r = send(client, {.url = server.url("/body"), .max_body = kCap});
    if (c.fits) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, exact);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "error reading response body from url (" + server.url("/body") +
                               "): the body is larger than 65536 bytes");
    }
  }
  // Without a cap of its own a request keeps the client's default.
  server.route("GET", "/huge", Reply::text(200, std::string(kDefaultMaxBody + 1, 'y')));
  // The number in the expected sentence also pins kDefaultMaxBody to 16 MiB (16 * 1024 * 1024 =
  // 16777216), so raising the default means changing this text too.
  auto huge = get(client, "/huge");
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().ends_with("the body is larger than 16777216 bytes")) << huge.error();
}

// Answers for the calling thread, so it has to be called from inside the code being examined. It
// asks each of the shared I/O threads in turn, since a client's work may be on whichever of them.
bool on_an_io_thread() {
  for (std::size_t i = 0; i < runtime::io_thread_count(); ++i)
    if (runtime::io_thread(i).get_executor().running_in_this_thread()) return true;
  return false;
}

// What the taker does may touch a disk: it never runs on the I/O threads
// that every client's requests share.
TEST_F(HttpClient, AWholeBodyIsTakenOffTheIoThreadsAndOnlyWhenItIsGood) {
  constexpr std::uint64_t kCap = 64 * 1024;
  const std::string exact(kCap, 'x');
  const std::string over(kCap + 1, 'x');
  // The words read_body refuses a body with.
  const std::string refused =
      "error reading response body from url (" + server.url("/body") + "): the body is larger than 65536 bytes";
  struct Case {
    const char* name;
    Reply reply;
    std::string failure;  // empty: taken
  };
  // The 404 case has a body over the cap and still expects the status sentence: fetch_whole judges
  // the status before the size. That differs from send, where an error status is an answer and the
  // cap decides.
  const Case cases[] = {
      {"exactly the cap, announced", Reply::text(200, exact), ""},
      {"exactly the cap, in pieces", Reply::stream(200, {{0ms, exact.substr(0, 1000)}, {5ms, exact.substr(1000)}}), ""},
      {"empty", Reply::text(200, ""), ""},
      {"one byte over, announced", Reply::text(200, over), refused},
      {"one byte over, in pieces", Reply::stream(200, {{0ms, over.substr(0, 1000)}, {5ms, over.substr(1000)}}),
       refused},
      {"an error status with a body over the cap", Reply::text(404, over),
       "HTTP status client error (404 Not Found) for url (" + server.url("/body") + ")"},
      {"a body that breaks off", Reply::cut_short("abc", 10), "!"},
  };
  Client client(rt, quick());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "/body", c.reply);
    std::string taken;
    // Starts as true so that a taker that was not called fails the check below. For the empty body
    // this is the sole proof that it ran, because taken is "" either way.
    bool on_io_thread = true;
    auto r = block_on(rt, [&]() {
      // The taker writes to locals of this loop by reference; block_on returns after the fetch has
      // ended, so they outlive it.
      BodyTaker taker{.max_bytes = kCap, .take = [&](const std::string& body) -> Result<void> {
                        taken = body;
                        on_io_thread = on_an_io_thread();
                        return {};
                      }};
      return client.fetch_whole({.url = server.url("/body"), .kind = RequestKind::file}, std::move(taker));
    });
    if (c.failure.empty()) {
      ASSERT_TRUE(r) << r.error();
      // The expected body is a prefix of exact: zero characters for the case named "empty",
      // otherwise the full 65536. Renaming that case would break this line.
      EXPECT_EQ(taken, exact.substr(0, std::string_view(c.name) == "empty" ? 0 : kCap));
      EXPECT_FALSE(on_io_thread);
    } else {
      ASSERT_FALSE(r);
      // The failure "!" means that the fetch must fail but its wording is not compared.
      if (c.failure != "!") {
        EXPECT_EQ(r.error(), c.failure);
      }
      EXPECT_TRUE(taken.empty()) << "a refused body was taken";
    }
  }
}

TEST_F(HttpClient, WhatTheTakerAnswersIsTheFetchsAnswer) {
  server.route("GET", "/body", Reply::text(200, "abc"));
  Client client(rt, quick());
  auto r = block_on(rt, [&]() {
    // The body of 3 bytes is under the limit of 10, so the fetch itself succeeds and the failure
    // can come from the taker alone. Its text must reach the caller as it is, without the "error
    // ... for url" wrapping of transport failures.
    BodyTaker taker{.max_bytes = 10, .take = [](const std::string& body) -> Result<void> { return fail("refused " + body); }};
    return client.fetch_whole({.url = server.url("/body")}, std::move(taker));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "refused abc");
}

// The caller of a cancelled fetch may clear away what the taker writes (a
// part file, say): it must not hear of the cancel while the taker runs.
TEST_F(HttpClient, ACancelWhileTheBodyIsTakenIsAnsweredOnceTheTakerReturns) {
  server.route("GET", "/body", Reply::text(200, "abc"));
  Client client(rt, quick());
  // These are shared between the test thread, the task and the thread the taker runs on, hence
  // atomics.
  std::atomic<bool> taking{false}, let_go{false}, returned{false}, went_on{false};
  auto task = spawn(rt.executor(), [&]() -> runtime::Task<void> {
    BodyTaker taker{.max_bytes = 10,
                    .take = [&](const std::string&) -> Result<void> {
                      // Reports that the taker has begun and then holds its thread until the test
                      // lets go, so that the abort is sure to land while the taker runs.
                      taking = true;
                      while (!let_go) std::this_thread::sleep_for(1ms);
                      returned = true;
                      return {};
                    }};
    // Named first: g++ 12 mishandles temporaries made inside a co_await.
    Request request{.url = server.url("/body")};
    auto fetch = client.fetch_whole(std::move(request), std::move(taker));
    co_await std::move(fetch);
    went_on = true;  // an abort ends the task at that wait instead
  });
  ASSERT_TRUE(eventually([&] { return taking.load(); }));
  task.abort();
  // Gives a cancel that does not wait for the taker time to show itself; without the pause the
  // next check could pass just because the abort had not been handled yet.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(task.is_finished()) << "the cancel was answered while the taker ran";
  let_go = true;
  ASSERT_TRUE(eventually([&] { return task.is_finished(); }, 2s));
  // The taker returned success, yet the abort still wins: the task ends at its co_await and the
  // line after it is not reached.
  EXPECT_FALSE(went_on.load());
}

TEST_F(HttpClient, AnErrorStatusIsAnAnswerThatCanBeWordedAsAFailure) {
  server.route("GET", "/gone", Reply::text(404, "nothing here"));
  server.route("GET", "/broken", Reply::text(503, "later"));
  Client client(rt, quick());
  // An HTTP error is a successful Result, so callers that test only the Result treat a 404 as an
  // answer. error_for_status is the step that turns it into a failure, worded "client error" for
  // the 404 and "server error" for the 503.
  auto missing = get(client, "/gone");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "nothing here");
  EXPECT_EQ(missing->error_for_status().error(),
            "HTTP status client error (404 Not Found) for url (" + server.url("/gone") + ")");
  auto broken = get(client, "/broken");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->error_for_status().error(),
            "HTTP status server error (503 Service Unavailable) for url (" + server.url("/broken") + ")");
}

TEST_F(HttpClient, ARefusedConnectionIsAPlainSentence) {
  std::uint16_t closed_port;
  {
    FakeHttpServer gone;  // a port that was just free and is closed again
    closed_port = gone.port();
  }
  Client client(rt, quick());
  // Nothing listens on this local port, so the connection is refused at once and the 2 s connect
  // limit plays no part.
  auto url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  auto r = send(client, {.url = url});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error sending request for url (" + url + "): Couldn't connect to server");
}

// A launcher with no descriptor left to open a socket with is told so,
// rather than that the server could not be reached.
TEST_F(HttpClient, RunningOutOfDescriptorsSaysWhatRanOut) {
  server.route("GET", "/x", Reply::text(200, "x"));
  // Bounded, so a connection made after all fails rather than waits.
  Client client(rt, quick(/*read=*/2s));
  // The soft and hard limits are kept to be put back later. The client and the route already exist
  // by now, so the connection is the step that runs short.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // POSIX hands out the lowest free number, so this open reveals it; the descriptor is closed
  // again because only the number is needed.
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  // A limit at the lowest free descriptor, and every one below it taken:
  // a descriptor another thread let go of meanwhile is taken here too, so
  // none is left for the connection.
  struct Restore {
    // The destructor undoes the change on whichever path leaves the test, including an ASSERT that
    // returns early. The limit counts for the whole process, so later tests would otherwise run
    // without descriptors.
    rlimit limit;
    std::vector<int> held;
    ~Restore() {
      for (int fd : held) ::close(fd);
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  } restore{before, {}};
  // RLIMIT_NOFILE is one more than the highest number allowed: with 23 as the lowest free
  // descriptor, 0 to 22 stay usable. The hard limit is left alone, since a process without
  // privileges could not raise it again.
  const rlimit lowered{static_cast<rlim_t>(lowest_free), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // Opens until the system refuses, which closes the gaps below the new limit. The held
  // descriptors go straight into restore so that they are released even if a check fails.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) restore.held.push_back(fd);
  auto r = get(client, "/x");
  // Emptying held with exchange matters: Restore's destructor still runs later, and closing the
  // same numbers twice could close descriptors that have since been given to someone else.
  for (int fd : std::exchange(restore.held, {})) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error sending request for url (" + server.url("/x") +
                           "): the launcher has no file descriptors left to connect with (Too many open files)");
  // The same client is used again, so the shortage must not have left it in a failed state.
  EXPECT_TRUE(get(client, "/x")) << "and connects once one is free";
}

TEST_F(HttpClient, BrokenAnswersFailWithTheirOwnSentences) {
  // The answer breaks off after 9 bytes with a larger length promised. The missing bytes have to
  // surface as a failure and not as a short body.
  server.route("GET", "/short", Reply::cut_short("only half", 100));
  server.route("GET", "/reset", Reply::reset());
  Client client(rt, quick());
  auto cut = get(client, "/short");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(),
            "error reading response body from url (" + server.url("/short") + "): Transferred a partial file");
  auto reset = get(client, "/reset");
  ASSERT_FALSE(reset);
  // Only the start is compared, as what follows depends on how curl words the reset.
  EXPECT_TRUE(reset.error().starts_with("error sending request for url (" + server.url("/reset") + "): "))
      << reset.error();
}

TEST_F(HttpClient, ReadTimeOutIsTheLongestSilenceBetweenPieces) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> failure_start;  // none: the answer arrives whole
  };
  // With a read limit of 400 ms the 1500 ms gap fails, while twelve pieces 100 ms apart pass
  // although they take 1.1 s together: the clock restarts with each piece.
  Case cases[] = {
      {"silent before the headers", Reply::stall(), "error sending request for url ("},
      {"silent mid-body", Reply::stream(200, {{0ms, "a"}, {1500ms, "b"}}), "error reading response body from url ("},
      {"slow but steady for longer than the time-out", Reply::stream(200, steady(12, 100ms)), std::nullopt},
  };
  Client client(rt, quick(/*read=*/400ms));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "/r", c.reply);
    auto start = Clock::now();
    auto r = get(client, "/r");
    if (!c.failure_start) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, std::string(12, 'x'));
      // Proves that the body really ran past the 400 ms limit, so that success is not just a quick
      // answer.
      EXPECT_GT(Clock::now() - start, 1s);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(*c.failure_start)) << r.error();
      EXPECT_TRUE(r.error().ends_with("Timeout was reached")) << r.error();
      // The bound lies below the 1500 ms gap of the second case, so the failure must come from the
      // limit and not from the arrival of the next piece.
      EXPECT_LT(Clock::now() - start, 1400ms);
    }
  }
}

TEST_F(HttpClient, TotalTimeOutFailsEvenWhileDataFlows) {
  server.route("GET", "/flow", Reply::stream(200, steady(60, 50ms)));  // 3 s of steady data
  // The 50 ms gaps stay far below the read limit of 1 s, so the total limit alone can end this
  // transfer, well before its 3 s are over.
  Client client(rt, quick(/*read=*/1s, /*total=*/500ms));
  auto start = Clock::now();
  auto r = get(client, "/flow");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().ends_with("Timeout was reached")) << r.error();
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(HttpClient, ARequestTimeOutReplacesTheClients) {
  struct Case {
    const char* name;
    std::optional<Duration> client_total, request_total;
    bool succeeds;
  };
  server.route("GET", "/late", Reply::text(200, "late").after(600ms));
  // The answer comes after 600 ms. The first case would fail if the shorter of the two limits won,
  // the second if the longer won, so together they show that the request's limit replaces the
  // client's.
  for (const Case& c : {Case{"longer than the client's", 200ms, 3s, true},
                        Case{"shorter than the client's", 3s, 200ms, false},
                        Case{"where the client has none", std::nullopt, 200ms, false}}) {
    SCOPED_TRACE(c.name);
    Client client(rt, quick(std::nullopt, c.client_total));
    auto r = send(client, {.url = server.url("/late"), .timeout = c.request_total});
    EXPECT_EQ(r.has_value(), c.succeeds) << (r ? r->body : r.error());
  }
}

TEST_F(HttpClient, EachKindOfRequestIsBoundedByWhatItFetches) {
  struct Case {
    const char* name;
    RequestKind kind;
    std::vector<Piece> pieces;
    std::optional<std::string> failure_end;  // none: the answer arrives whole
  };
  // A byte every 100 ms never falls silent for the read time-out.
  const Case cases[] = {
      {"a reply that trickles ends at its whole-request limit", RequestKind::reply, steady(40, 100ms),
       "Timeout was reached"},
      {"a file that trickles ends at its least speed", RequestKind::file, steady(40, 100ms),
       "Too slow: fewer than 64 bytes arrived in 300 ms"},
      {"a file that keeps its speed outlives a reply's limit", RequestKind::file, steady(16, 100ms, std::string(64, 'x')),
       std::nullopt},
      {"a stream is bounded by silence alone", RequestKind::stream, steady(12, 100ms), std::nullopt},
      {"a document that trickles ends at its least speed", RequestKind::document, steady(40, 100ms),
       "Too slow: fewer than 64 bytes arrived in 300 ms"},
      {"a document that keeps its speed ends at the document limit", RequestKind::document,
       steady(16, 100ms, std::string(64, 'x')), "Timeout was reached"},
  };
  // The read limit of 1 s is longer than the gaps used here, which leaves total time and least
  // speed as the limits under test.
  auto options = quick(/*read=*/1s, /*total=*/500ms);
  options.low_speed = LowSpeedLimit{.bytes = 64, .window = 300ms};
  options.document_timeout = 700ms;
  Client client(rt, options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "/kind", Reply::stream(200, c.pieces));
    auto start = Clock::now();
    auto r = send(client, {.url = server.url("/kind"), .kind = c.kind});
    if (c.failure_end) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with("error reading response body from url (")) << r.error();
      EXPECT_TRUE(r.error().ends_with(*c.failure_end)) << r.error();
      // Holds for the three kinds of limit, 300, 500 and 700 ms, and is shorter than the 1.5 s or
      // more that the failing bodies would need to finish.
      EXPECT_LT(Clock::now() - start, 1s);
    } else {
      ASSERT_TRUE(r) << r.error();
      std::string whole;
      for (const auto& piece : c.pieces) whole += piece.data;
      EXPECT_EQ(r->body, whole);
      // The whole body outlasted every other limit set above, so it was not simply finished before
      // one could strike.
      EXPECT_GT(Clock::now() - start, 1s);
    }
  }
}

TEST_F(HttpClient, ManyTasksShareOneClientWith200RequestsInFlight) {
  // "/item/" has six characters, so substr(6) leaves the number, and each answer can be matched to
  // its own request. The 500 ms delay makes the requests overlap.
  server.route_prefix("GET", "/item/", [](const test::RecordedRequest& request) {
    return Reply::text(200, request.path().substr(6)).after(500ms);
  });
  Client client(rt, quick());
  constexpr int kRequests = 200;
  std::atomic<int> right{0}, done{0};
  // The number is captured by value because the loop moves on before the task runs; the rest is
  // captured by reference and has to live until done reaches 200.
  for (int i = 0; i < kRequests; ++i)
    spawn(rt.executor(), [&, i]() -> runtime::Task<void> {
      Request request{.url = server.url("/item/" + std::to_string(i))};
      auto r = co_await client.send(std::move(request));
      if (r && r->status == 200 && r->body == std::to_string(i)) ++right;
      // Counted after right, so once done shows 200 the value of right is final.
      ++done;
    });
  ASSERT_TRUE(eventually([&] { return done.load() == kRequests; }, 60s));
  EXPECT_EQ(right.load(), kRequests);
  // The runtime has 4 threads: if a waiting request held its thread, no more than 4 could be in
  // flight, and the 200 would need about 25 s.
  EXPECT_GE(server.peak_in_flight(), 100u);
}

TEST_F(HttpClient, ReusesConnectionsBetweenRequests) {
  server.route("GET", "/a", Reply::text(200, "a"));
  Client client(rt, quick());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(get(client, "/a"));
  // The three requests run one after another, each read to its end, so the first connection is
  // free again when the next request starts.
  EXPECT_EQ(server.connections_opened(), 1u);
}

// A client keeps its curl handles configured between requests, and a request
// sent after another has ended takes the handle that one used. So the second
// request of each pair must reach the server just as it does from a client
// of its own: nothing of the first (its method, body, header lines or time
// limit) carried over, whether the first ended as curl ended it or was cut
// off by the client's own limit.
TEST_F(HttpClient, ARequestCarriesNothingOverFromTheOneBeforeIt) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    server.route(method, "/first", Reply::text(200, "first"));
    server.route(method, "/second", Reply::text(200, "second"));
  }
  server.route("GET", "/late", Reply::text(200, "late").after(400ms));
  server.route("GET", "/stall", Reply::stall());
  struct Case {
    const char* name;
    Request first, second;
    bool first_answered;
  };
  // The addresses are bare paths, since the port is known only at run time; on_server puts the
  // server's address in front. In the time-limit case a leftover 100 ms would cut off the 400 ms
  // of /late, and in the last case /stall sends nothing, so the first request ends by the least
  // speed.
  const Case cases[] = {
      {"a POST's method, body and type",
       {.method = "POST", .url = "/first", .headers = {{"Content-Type", "application/json"}}, .body = "secret"},
       {.url = "/second"},
       true},
      {"a PUT's method and body", {.method = "PUT", .url = "/first", .body = "raw bytes"}, {.url = "/second"}, true},
      {"a DELETE's method", {.method = "DELETE", .url = "/first"},
       {.method = "POST", .url = "/second", .body = "after"}, true},
      {"an empty POST", {.method = "POST", .url = "/first"}, {.url = "/second"}, true},
      {"header lines", {.url = "/first", .headers = {{"X-Token", "abc"}, {"Accept", "text/plain"}}},
       {.url = "/second", .headers = {{"X-Other", "1"}}}, true},
      {"a time limit", {.url = "/first", .timeout = 100ms}, {.url = "/late"}, true},
      {"a file cut off by its least speed", {.url = "/stall", .kind = RequestKind::file},
       {.method = "PUT", .url = "/second", .headers = {{"Content-Type", "text/plain"}}, .body = "body"}, false},
  };
  auto options = quick();
  // The least speed must bind the file request alone: /late is silent for 400 ms, twice this
  // window, and its request of the default kind still has to succeed.
  options.low_speed = LowSpeedLimit{.bytes = 64, .window = 200ms};
  const auto on_server = [&](Request request) {
    request.url = server.url(request.url);
    return request;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client per case means that the handle the second request takes was last used by this
    // case's first request.
    Client client(rt, options);
    auto first = send(client, on_server(c.first));
    ASSERT_EQ(first.has_value(), c.first_answered) << (first ? first->body : first.error());
    auto second = send(client, on_server(c.second));
    ASSERT_TRUE(second) << second.error();
    // Copied now, because the reference request below becomes the new last entry in the server's
    // record.
    const auto seen = server.requests().back();

    // This client has sent nothing before, so what it sends is the clean picture the second
    // request is measured against.
    Client alone(rt, options);
    auto reference = send(alone, on_server(c.second));
    ASSERT_TRUE(reference) << reference.error();
    const auto expected = server.requests().back();
    EXPECT_EQ(seen.method, expected.method);
    EXPECT_EQ(seen.body, expected.body);
    // Comparing the full header list also catches an extra line left over from the first request,
    // which a lookup of expected names would miss.
    EXPECT_EQ(seen.headers, expected.headers);
  }
}

TEST_F(HttpClient, BodyPiecesArriveAsTheServerSendsThem) {
  server.route("GET", "/events", Reply::stream(200, {{0ms, "data: 1\n\n"}, {800ms, "data: 2\n\n"}}));
  Client client(rt, quick());
  struct Seen {
    int status = 0;
    std::vector<std::string> pieces;
    std::vector<Duration> at;
  };
  auto seen = block_on(rt, [&]() -> runtime::Task<Seen> {
    Seen s;
    auto start = Clock::now();
    Request request{.url = server.url("/events")};
    auto stream = co_await client.open(std::move(request));
    if (!stream) co_return s;
    s.status = stream->status();
    for (;;) {
      auto piece = co_await stream->next();
      // next() yields a failure, or an empty optional at the end of the body. Both stop the loop;
      // a failure that came too early shows up as missing pieces in the check below.
      if (!piece || !*piece) break;
      s.pieces.push_back(**piece);
      s.at.push_back(Clock::now() - start);
    }
    co_return s;
  });
  EXPECT_EQ(seen.status, 200);
  // An ASSERT, because the lines after it index at[0] and at[1] and need both pieces to be there.
  ASSERT_EQ(seen.pieces, (std::vector<std::string>{"data: 1\n\n", "data: 2\n\n"}));
  EXPECT_LT(seen.at[0], 500ms);  // not held back until the body ends
  EXPECT_GT(seen.at[1], 700ms);
}

TEST_F(HttpClient, ASlowReaderHoldsBackTheServerInsteadOfBuffering) {
  constexpr int kPieces = 512;  // 32 MiB: more than the socket buffers and the client's cap together
  std::vector<Piece> pieces;
  // Each 64 KiB piece is filled with one letter, cycling through a to z, so that the expected byte
  // can be worked out from its offset.
  for (int i = 0; i < kPieces; ++i) pieces.push_back({0ms, std::string(64 * 1024, char('a' + i % 26))});
  server.route("GET", "/big", Reply::stream(200, std::move(pieces)).sized());
  // A file, so that its least speed is watched too: the pause is the
  // reader's, and counts against neither limit.
  auto options = quick(/*read=*/1s);
  // 1 MiB per 300 ms is a demand a pause would miss at once if it were counted.
  options.low_speed = LowSpeedLimit{.bytes = 1 << 20, .window = 300ms};
  Client client(rt, options);
  std::atomic<bool> resting{false}, go_on{false};
  std::atomic<std::size_t> total{0};
  std::atomic<int> wrong{0};
  auto reader = spawn(rt.executor(), [&]() -> runtime::Task<void> {
    Request request{.url = server.url("/big"), .kind = RequestKind::file};
    auto stream = co_await client.open(std::move(request));
    if (!stream) {
      ADD_FAILURE() << stream.error();
      co_return;
    }
    // The headers are in and no body has been asked for; from here on the reader takes nothing
    // until go_on.
    resting = true;
    while (!go_on) co_await runtime::sleep_for(10ms);
    // A failure ends the loop just as the end of the body does, so the total checked at the end is
    // what tells a complete transfer from a broken one.
    while (auto piece = co_await stream->next()) {
      if (!*piece) break;
      // Samples one byte in 4096. Pieces need not match the server's, so the letter comes from the
      // overall offset: with total at 131072 and i at 4096, 135168 / 65536 is 2, which expects
      // 'c'.
      for (std::size_t i = 0; i < (*piece)->size(); i += 4096)
        if ((**piece)[i] != char('a' + (total + i) / (64 * 1024) % 26)) ++wrong;
      total += (*piece)->size();
    }
  });
  ASSERT_TRUE(eventually([&] { return resting.load(); }));
  std::this_thread::sleep_for(1500ms);  // longer than both limits: a paused transfer is neither silent nor slow
  EXPECT_EQ(server.in_flight(), 1u);   // the server could not send it all
  go_on = true;
  ASSERT_TRUE(eventually([&] { return reader.is_finished(); }, 30s));
  EXPECT_EQ(total.load(), std::size_t(kPieces) * 64 * 1024);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(HttpClient, AStreamOutlivesItsClientAndClientsWorkSideBySide) {
  server.route("GET", "/body", Reply::stream(200, {{0ms, "one "}, {100ms, "two "}, {100ms, "three"}}));
  server.route("GET", "/a", Reply::text(200, "a"));
  auto other = std::make_unique<Client>(rt, quick());
  auto body = block_on(rt, [&]() -> runtime::Task<std::string> {
    // Held by pointer so that it can be destroyed in the middle of the coroutine, while its stream
    // is still open.
    auto client = std::make_unique<Client>(rt, quick());
    Request request{.url = server.url("/body")};
    auto stream = co_await client->open(std::move(request));
    if (!stream) co_return "no stream: " + stream.error();
    client.reset();  // the stream goes on without it
    Request side{.url = server.url("/a")};
    // The other client completes a request while the first stream is open and unread, so neither
    // may block the other.
    auto answer = co_await other->send(std::move(side));
    std::string text = answer ? answer->body + "|" : "no answer|";
    for (;;) {
      auto piece = co_await stream->next();
      // The failure's text is returned in place of the body, so that the comparison at the end
      // prints it.
      if (!piece) co_return text + piece.error();
      if (!*piece) break;
      text += **piece;
    }
    co_return text;
  });
  EXPECT_EQ(body, "a|one two three");
}

TEST_F(HttpClient, DroppingAStreamClosesItsConnectionAtOnce) {
  // The 30 s gap means that the server has nothing to send and no reason of its own to close
  // within the 2 s allowed below.
  server.route("GET", "/slow", Reply::stream(200, {{0ms, "first"}, {30000ms, "never"}}));
  Client client(rt, quick());
  auto first = block_on(rt, [&]() -> runtime::Task<std::string> {
    Request request{.url = server.url("/slow")};
    auto stream = co_await client.open(std::move(request));
    if (!stream) co_return "";
    auto piece = co_await stream->next();
    co_return piece && *piece ? **piece : "";
  });  // the stream is dropped here, mid-answer
  EXPECT_EQ(first, "first");
  // The client is still alive here, so it is the end of the stream and not of the client that
  // closed the connection.
  EXPECT_TRUE(eventually([&] { return server.connections_closed() == 1; }, 2s));
}

TEST_F(HttpClient, AbortingAWaitingTaskCancelsItsTransfer) {
  struct Case {
    const char* name;
    Reply reply;
    bool reads_body;
  };
  Case cases[] = {
      {"waiting for the headers", Reply::stall(), false},
      {"waiting for the next piece", Reply::stream(200, {{0ms, "a"}, {30000ms, "b"}}), true},
  };
  Client client(rt, quick());
  // The server counts closed connections over its whole life, so each case compares against the
  // count the previous one left.
  std::size_t closed_before = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", "/wait", c.reply);
    std::atomic<bool> waiting{false}, went_on{false};
    auto task = spawn(rt.executor(), [&]() -> runtime::Task<void> {
      Request request{.url = server.url("/wait")};
      auto stream = co_await client.open(std::move(request));
      if (stream && c.reads_body) {
        co_await stream->next();
        waiting = true;
        co_await stream->next();
      }
      went_on = true;
    });
    // A task stuck in open() cannot report that it waits, so for the stalled case the server's
    // in-flight count below is the signal.
    if (c.reads_body) {
      ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    }
    ASSERT_TRUE(eventually([&] { return server.in_flight() == 1; }));
    auto start = Clock::now();
    task.abort();
    ASSERT_TRUE(eventually([&] { return task.is_finished(); }, 2s));
    // The abort has to end the task at its wait; resuming it with a failed stream would have
    // reached the last line.
    EXPECT_FALSE(went_on);
    EXPECT_TRUE(eventually([&] { return server.connections_closed() == closed_before + 1; }, 2s));
    EXPECT_LT(Clock::now() - start, 1s);
    closed_before = server.connections_closed();
  }
}

// A transfer still in flight when the runtime goes must not outlive it: its
// connection closes. Each case runs on a runtime of its own, torn down with
// the client and the stream as an application ends.
TEST(HttpClientTeardown, TransfersStillInFlightWhenTheRuntimeGoesCloseTheirConnections) {
  // Declared outside the loop so that it outlives each runtime and can still count the connections
  // closed by the teardown.
  FakeHttpServer server;
  server.route("GET", "/stall", Reply::stall());
  server.route("GET", "/long", Reply::stream(200, {{0ms, "first"}, {30000ms, "never"}}));
  struct Case {
    const char* name;
    const char* target;
    bool stream_outlives_the_workers;  // its cancel is queued once no worker runs
  };
  const Case cases[] = {
      {"a task waiting for the headers", "/stall", false},
      {"a task waiting for the next piece", "/long", false},
      {"a stream dropped after the workers stopped", "/long", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto closed_before = server.connections_closed();
    {
      // The order of declaration is the teardown order in reverse: the kept stream goes first,
      // then the client, then the runtime.
      runtime::Runtime rt(2);
      Client client(rt, {.connect_timeout = 2s});
      std::optional<BodyStream> kept;
      if (c.stream_outlives_the_workers) {
        auto opened = block_on(rt, [&]() { return client.open({.url = server.url(c.target)}); });
        ASSERT_TRUE(opened);
        // Moved out of the Result so that the stream lives until the end of the block, past the
        // shutdown on the next line.
        kept = std::move(*opened);
        rt.shutdown();
      } else {
        spawn(rt.executor(), [&]() -> runtime::Task<void> {
          Request request{.url = server.url(c.target)};
          auto stream = co_await client.open(std::move(request));
          if (!stream) co_return;
          co_await stream->next();
          // The first piece comes at once and the next after 30 s, so the task is still waiting
          // when the block ends and the runtime goes.
          co_await stream->next();
        });
        ASSERT_TRUE(eventually([&] { return server.in_flight() == 1; }));
      }
    }
    EXPECT_TRUE(eventually([&] { return server.connections_closed() == closed_before + 1; }, 2s));
  }
}

}  // namespace
}  // namespace launcher::http
