/*
 * Runs the catalog event-stream task against a fake backend and checks when it fetches the
 * catalog, tells the pages, checks for an update and reconnects. A scripted stream sends revision
 * numbers; one that differs from the held catalog's revision leads to a fetch, and a changed
 * catalog is then announced as "catalog:updated". The tests watch this from outside, through
 * request counts, recorded events and the times between connections. Started does a first refresh,
 * so its fetch is already in the counts, and RunningTask must be created after the environment it
 * uses.
 */
#include "server/event_stream.h"

#include <gtest/gtest.h>

#include "server/backend_env.h"
#include "server/catalog_refresh.h"
#include "support/fake_http_server.h"

namespace launcher::server {
namespace {

using namespace std::chrono_literals;
using launcher::test::eventually;
using launcher::test::FakeHttpServer;
using launcher::test::Piece;
using launcher::test::Reply;
using test::BackendEnv;
using test::catalog_reply;
using Millis = std::chrono::milliseconds;

constexpr Millis kDelay{100};       // stands for the first wait of 2 s
constexpr Millis kReadTimeOut{150};  // stands for the 60 s of silence

// The stream closes cleanly after its last piece, which makes the task reconnect; end the list
// with kHold to keep it open.
Reply events(std::vector<Piece> pieces) { return Reply::stream(200, std::move(pieces)).header("Content-Type", "text/event-stream"); }

// Holds the connection open long after the test has looked.
const Piece kHold{Millis(10'000), ""};

// A fake backend whose event stream answers the scripted replies in turn (the
// last one repeats) and notes when each connection came.
class StreamingBackend {
 public:
  // At least one reply is needed, since the handler picks from this list on each connection.
  explicit StreamingBackend(std::vector<Reply> stream_replies) : replies_(std::move(stream_replies)) {
    fake.route("GET", "/api/launcher/events", [this](const auto&) {
      std::lock_guard lock(mutex_);
      connects_.push_back(runtime::Clock::now());
      // The connection was noted just above, so the count is at least 1. With three replies,
      // connections 1, 2, 3 and 4 get indexes 0, 1, 2 and 2.
      return replies_[std::min(connects_.size(), replies_.size()) - 1];
    });
  }
  // Members are destroyed in reverse order, so without this stop the server would still be running
  // when the mutex and the reply list are gone.
  ~StreamingBackend() { fake.stop(); }  // the stream's handler reads the members below

  // Four connections give three gaps. A gap runs from one connection to the next, so it holds the
  // time the stream stayed open as well as the wait after it.
  std::vector<runtime::Duration> gaps() const {
    std::lock_guard lock(mutex_);
    std::vector<runtime::Duration> out;
    for (std::size_t i = 1; i < connects_.size(); ++i) out.push_back(connects_[i] - connects_[i - 1]);
    return out;
  }
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connects_.size();
  }
  std::size_t fetches() const { return fake.hits("GET", "/api/launcher"); }
  // Requests of the self-update check, which asks below the catalog's base.
  std::size_t update_checks() const {
    std::size_t n = 0;
    for (const auto& request : fake.requests()) n += request.path().starts_with("/api/launcher/update/");
    return n;
  }

  FakeHttpServer fake;

 private:
  mutable std::mutex mutex_;
  std::vector<Reply> replies_;
  std::vector<runtime::Clock::time_point> connects_;
};

// Runs the event-stream task for the length of a test.
class RunningTask {
 public:
  explicit RunningTask(BackendEnv& env, runtime::Duration read_timeout = 5s) {
    auto options = http::event_stream_client_options();
    options.connect_timeout = 500ms;
    options.read_timeout = read_timeout;
    // The longest delay is 30 * 100 ms = 3 s, well above the 400 ms waits the tests measure, so
    // the ceiling doesn't distort the doubling.
    handle_ = runtime::spawn(env.rt.executor(),
                             catalog_events_task(env.app, options, {.first_delay = kDelay, .longest_delay = 30 * kDelay}));
  }
  // Waits until the task has really ended, so that it no longer runs when the environment declared
  // before it is torn down.
  ~RunningTask() {
    handle_.abort();
    EXPECT_TRUE(eventually([&] { return handle_.is_finished(); }));
  }

 private:
  runtime::AbortHandle handle_;
};

// The backend link after a first successful refresh: the catalog in memory
// has its base and revision 5.
struct Started {
  // The catalog route must be set before the refresh, which otherwise would find no served catalog
  // and leave no base to listen at.
  explicit Started(std::vector<Reply> stream_replies, nlohmann::json first = {{"revision", 5}, {"name", "A"}})
      : backend(std::move(stream_replies)), env(backend.fake.url()) {
    backend.fake.route("GET", "/api/launcher", catalog_reply(first));
    env.run(refresh_catalog(*env.server, env.app));
  }
  // Replaces the catalog route for later fetches; the catalog already held in memory stays as it
  // is.
  void serve(nlohmann::json catalog) { backend.fake.route("GET", "/api/launcher", catalog_reply(std::move(catalog))); }
  std::size_t updates() const { return env.events->named("catalog:updated").size(); }

  // Must stay above env: env is built from this server's address, and the server has to outlive
  // it.
  StreamingBackend backend;
  BackendEnv env;
};

// Lets a running task work on what it has been sent.
void settle() { std::this_thread::sleep_for(4 * kDelay); }

TEST(CatalogEvents, AnEqualRevisionFetchesNothingAndANewOneFetchesOnceAndTellsThePages) {
  Started s({events({{Millis(0), "data: 5\n\n"}, {Millis(50), "data: 6\n\n"}, kHold})});
  s.serve({{"revision", 6}, {"name", "B"}});
  ::testing::internal::CaptureStderr();
  {
    // The inner scope ends the task before stderr is read, so the captured text holds all it
    // printed.
    RunningTask task(s.env);
    ASSERT_TRUE(eventually([&] { return s.updates() == 1; }));
    // Gives a surplus fetch or a second announcement time to show up before the counts are
    // checked.
    settle();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "catalog: updated (revision 6)\n");
  EXPECT_EQ(s.backend.fetches(), 2u);  // the first refresh and the one for revision 6
  auto payload = s.env.events->named("catalog:updated").at(0).payload;
  EXPECT_EQ(payload["name"], "B");
  EXPECT_EQ(payload["revision"], 6);
  EXPECT_EQ(payload["source"], "server");
  EXPECT_EQ(payload["base"], s.backend.fake.url());
  EXPECT_EQ(s.backend.update_checks(), 0u);
}

TEST(CatalogEvents, ANewRevisionWithTheSameCatalogFetchesButTellsNobody) {
  Started s({events({{Millis(0), "data: 6\n\n"}, kHold})});
  // Only the revision differs from the catalog held, and that alone is no change worth telling the
  // pages.
  s.serve({{"revision", 6}, {"name", "A"}});
  ::testing::internal::CaptureStderr();
  {
    RunningTask task(s.env);
    ASSERT_TRUE(eventually([&] { return s.backend.fetches() == 2; }));
    settle();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.updates(), 0u);
  // The new revision is held even though nobody was told; otherwise the next event with a 6 would
  // fetch again.
  EXPECT_EQ(cached_catalog(*s.env.server, s.env.app)->revision, 6u);
}

TEST(CatalogEvents, OnlyValidRevisionNumbersCount) {
  // The first two pieces hold no valid revision: in the second, "data: x" comes before "data: 7"
  // in the same event and decides it. The +7 of the third piece is the one that counts.
  Started s({events({{Millis(0), "data: -7\n\ndata:\n\ndata: 18446744073709551616\n\n"},
                     {Millis(20), "data: 7a\n\n: comment\ndata: x\ndata: 7\n\n"},
                     {Millis(20), "event: catalog\r\nid: 1\r\ndata: +7\r\n\r\n"},
                     kHold})});
  s.serve({{"revision", 7}, {"name", "B"}});
  RunningTask task(s.env);
  ASSERT_TRUE(eventually([&] { return s.backend.fetches() == 2; }));
  settle();
  EXPECT_EQ(s.backend.fetches(), 2u);
  EXPECT_EQ(s.updates(), 1u);
}

TEST(CatalogEvents, AnEventSplitByteByByteIsReadWhole) {
  std::vector<Piece> pieces;
  // Eleven bytes, 2 ms apart, so that the task sees the event in fragments.
  for (char c : std::string("data: 8\r\n\r\n")) pieces.push_back({Millis(2), std::string(1, c)});
  pieces.push_back(kHold);
  Started s({events(pieces)});
  s.serve({{"revision", 8}, {"name", "B"}});
  RunningTask task(s.env);
  ASSERT_TRUE(eventually([&] { return s.updates() == 1; }));
  EXPECT_EQ(s.backend.fetches(), 2u);
}

TEST(CatalogEvents, EventsQueuedDuringARefreshCompareAgainstTheNewRevision) {
  Started s({events({{Millis(0), "data: 6\n\n"}, {Millis(20), "data: 6\n\ndata: 6\n\n"}, kHold})});
  // The answer takes 150 ms while the next two events arrive after about 20 ms, so they wait
  // during the refresh. Compared with the old revision 5 they would each fetch again; compared
  // with 6 they do nothing.
  s.backend.fake.route("GET", "/api/launcher", catalog_reply({{"revision", 6}, {"name", "B"}}).after(150ms));
  RunningTask task(s.env);
  ASSERT_TRUE(eventually([&] { return s.updates() == 1; }));
  settle();
  EXPECT_EQ(s.backend.fetches(), 2u);
  EXPECT_EQ(s.updates(), 1u);
}

TEST(CatalogEvents, OnlyAChangedUpdateVersionStartsAnUpdateCheck) {
  Started s({events({{Millis(0), "data: 6\n\n"}, {Millis(100), "data: 7\n\n"}, {Millis(100), "data: 8\n\n"}, kHold})},
            {{"revision", 5}, {"name", "A"}, {"update", {{"version", "1.0"}}}});
  // Started has already fetched version 1.0, so the first reply here goes to the fetch for
  // revision 6. Its added notes don't count as a new version. The name stays B from then on, yet
  // the changed update part still makes each catalog one to announce.
  s.backend.fake.route_sequence(
      "GET", "/api/launcher",
      {catalog_reply({{"revision", 6}, {"name", "B"}, {"update", {{"version", "1.0"}, {"notes", "x"}}}}),
       catalog_reply({{"revision", 7}, {"name", "B"}, {"update", {{"version", "1.1"}, {"notes", "x"}}}}),
       catalog_reply({{"revision", 8}, {"name", "B"}, {"update", "1.2"}})});
  RunningTask task(s.env);
  ASSERT_TRUE(eventually([&] { return s.updates() == 3; }));
  settle();
  // 1.0 -> 1.0: no check; 1.0 -> 1.1: one; 1.1 -> none (update is no object): one.
  EXPECT_EQ(s.backend.update_checks(), 2u);
}

TEST(CatalogEvents, ACleanCloseReconnectsAfterTheFirstDelay) {
  // The event repeats the held revision 5, so each connection delivers something valid without
  // causing a fetch.
  Started s({events({{Millis(0), "data: 5\n\n"}})});
  RunningTask task(s.env);
  ASSERT_TRUE(eventually([&] { return s.backend.connections() >= 4; }));
  // Without the reset the third wait would be four times the first; the
  // bound leaves room for a loaded machine.
  for (auto gap : s.backend.gaps()) {
    EXPECT_GE(gap, kDelay);
    // Doubling waits would be 100, 200 and 400 ms; the third breaks this bound of 300 ms, which is
    // why four connections are awaited.
    EXPECT_LT(gap, 3 * kDelay);
  }
  EXPECT_EQ(s.backend.fetches(), 1u);
}

TEST(CatalogEvents, ErrorStatusesBackOffByDoubling) {
  Started s({Reply::text(500, "down")});
  RunningTask task(s.env);
  ASSERT_TRUE(eventually([&] { return s.backend.connections() >= 4; }));
  auto gaps = s.backend.gaps();
  // The three gaps must fall in 100 to 200, 200 to 400 and 400 to 800 ms: at least the wait due,
  // and less than the next one.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(gaps[i], kDelay * (1 << i)) << i;
    EXPECT_LT(gaps[i], kDelay * (2 << i)) << i;
  }
}

TEST(CatalogEvents, ASilentStreamKeepsTheDelay) {
  // The hold outlasts the read time-out of 150 ms, so the client ends this stream. The last reply
  // repeats for the fourth connection.
  Started s({Reply::text(500, "down"), events({{Millis(0), "data: 5\n\n"}, kHold}), Reply::text(500, "down")});
  RunningTask task(s.env, kReadTimeOut);
  ASSERT_TRUE(eventually([&] { return s.backend.connections() >= 4; }));
  auto gaps = s.backend.gaps();
  // 500: wait 1; silence, dropped after the read time-out: wait 2 (not back to 1); 500: wait 4.
  EXPECT_GE(gaps[1], kReadTimeOut + 2 * kDelay);
  // The delay went on doubling across the silent stream, although that stream had delivered an
  // event.
  EXPECT_GE(gaps[2], 4 * kDelay);
  EXPECT_LT(gaps[2], 8 * kDelay);
}

TEST(CatalogEvents, AnEventWithoutEndIsCutAtTheBufferCap) {
  std::vector<Piece> pieces = {{Millis(0), "data: 9"}};
  // 17 * 64 KiB is 1088 KiB, past the 1 MiB cap before the closing blank line comes. Blanks around
  // a number are allowed, so if the event were taken it would read as revision 9 and cause a
  // second fetch.
  for (int i = 0; i < 17; ++i) pieces.push_back({Millis(0), std::string(64 * 1024, ' ')});
  pieces.push_back({Millis(0), "\n\n"});
  pieces.push_back(kHold);
  Started s({events(pieces)});
  s.serve({{"revision", 9}, {"name", "B"}});
  RunningTask task(s.env);
  ASSERT_TRUE(eventually([&] { return s.backend.connections() >= 2; }));  // dropped and opened again
  EXPECT_EQ(s.backend.fetches(), 1u);
}

TEST(CatalogEvents, WithoutABaseTheTaskRefreshesUntilOneAnswersThenListens) {
  StreamingBackend backend({events({kHold})});
  // Started isn't used here, because its refresh would already supply a base. The task's own first
  // two fetches fail and the third succeeds, hence three fetches before the one stream connection.
  backend.fake.fail_first("GET", "/api/launcher", 2, Reply::text(500, "down"),
                          catalog_reply({{"revision", 5}, {"name", "A"}}));
  BackendEnv env(backend.fake.url());
  RunningTask task(env);
  ASSERT_TRUE(eventually([&] { return backend.connections() == 1; }));
  EXPECT_EQ(backend.fetches(), 3u);
  EXPECT_EQ(env.events->named("catalog:updated").size(), 1u);  // the embedded catalog gave way to the served one
}

}  // namespace
}  // namespace launcher::server
