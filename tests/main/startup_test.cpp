#include "main/startup.h"

#include <gtest/gtest.h>

#include "support/block_on.h"
#include "support/fake_http_server.h"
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

}  // namespace
}  // namespace launcher::startup
