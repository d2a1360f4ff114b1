#include "server/catalog_refresh.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "server/backend_env.h"
#include "server/catalog_client_id.h"
#include "support/fake_http_server.h"

namespace launcher::server {
namespace {

using namespace std::chrono_literals;
using launcher::test::FakeHttpServer;
using launcher::test::Reply;
using test::BackendEnv;
using test::catalog_reply;
using test::catalog_text;
using test::kDeadBase;

nlohmann::json file_json(const BackendEnv& env, std::string_view name) {
  auto text = env.read_data_file(name);
  return text ? nlohmann::json::parse(*text) : nlohmann::json();
}

TEST(RefreshCatalog, ASlowFirstCandidateBeatsAFastSecond) {
  FakeHttpServer first, second;
  first.route("GET", "/api/launcher", catalog_reply({{"name", "First"}}).after(150ms));
  second.route("GET", "/api/launcher", catalog_reply({{"name", "Second"}}));
  BackendEnv env;
  env.remember_addresses({.announced = first.url(), .lastGood = second.url()});

  auto catalog = *env.run(refresh_catalog(*env.server, env.app));

  EXPECT_EQ(catalog.name, "First");
  EXPECT_EQ(catalog.source, "server");
  EXPECT_EQ(catalog.base, first.url());
  EXPECT_EQ(second.hits("GET", "/api/launcher"), 1u);  // asked at the same time all the same
  auto known = file_json(env, "server.json");
  EXPECT_EQ(known["lastGood"], first.url());
  EXPECT_EQ(known["announced"], nullptr);  // the catalog announced no address
  auto cached = file_json(env, "catalog.json");
  EXPECT_EQ(cached["name"], "First");
  EXPECT_EQ(cached["source"], "server");
  EXPECT_EQ(cached["base"], first.url());
  EXPECT_EQ(cached_catalog(*env.server, env.app)->base, first.url());
}

TEST(RefreshCatalog, AFailingFirstLetsTheSecondWinAndServerJsonRecordsIt) {
  FakeHttpServer first, second;
  first.route("GET", "/api/launcher", Reply::text(500, "down"));
  const std::string announced = second.url("/announced");
  second.route("GET", "/api/launcher",
               catalog_reply({{"name", "Second"},
                              {"serverUrl", " " + announced + "// "},
                              {"mirrors", {"http://127.0.0.1:7/m/", "ftp://127.0.0.1/x", "http://127.0.0.1:7/m"}}}));
  BackendEnv env;
  env.remember_addresses({.announced = first.url(), .lastGood = second.url()});

  auto catalog = *env.run(refresh_catalog(*env.server, env.app));

  EXPECT_EQ(catalog.name, "Second");
  EXPECT_EQ(catalog.base, second.url());
  EXPECT_EQ(env.read_data_file("server.json"),
            nlohmann::json({{"announced", announced},
                            {"lastGood", second.url()},
                            {"mirrors", {"http://127.0.0.1:7/m", "http://127.0.0.1:7/m"}}})
                .dump(2));
  // The announced address is tried first next time.
  EXPECT_EQ(candidate_bases(env.app).front(), announced);
}

TEST(RefreshCatalog, AServedSourceAndBaseAreOverwrittenAndBlankProfileFieldsDropped) {
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher",
                catalog_reply({{"source", "cache"},
                               {"base", "http://elsewhere.example"},
                               {"profiles",
                                {{{"id", "a"}, {"name", "A"}, {"gameVersion", "1.20.1"}, {"loader", "fabric"},
                                  {"loaderVersion", " \t"}, {"address", ""}},
                                 {{"id", "b"}, {"name", "B"}, {"gameVersion", "1.20.1"}, {"loader", "fabric"},
                                  {"loaderVersion", "0.15.0"}, {"address", "play.example:25565"}}}}}));
  BackendEnv env(backend.url());

  auto catalog = *env.run(refresh_catalog(*env.server, env.app));

  EXPECT_EQ(catalog.source, "server");
  EXPECT_EQ(catalog.base, backend.url());
  ASSERT_EQ(catalog.profiles.size(), 2u);
  EXPECT_EQ(catalog.profiles[0].loaderVersion, std::nullopt);
  EXPECT_EQ(catalog.profiles[0].address, std::nullopt);
  EXPECT_EQ(catalog.profiles[1].loaderVersion, "0.15.0");
  EXPECT_EQ(catalog.profiles[1].address, "play.example:25565");
  EXPECT_EQ(env.read_data_file("catalog.json"), catalog_pretty_json(catalog));
}

TEST(RefreshCatalog, EverythingDownGivesTheCacheThenTheEmbeddedCatalog) {
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher", Reply::text(503, "busy"));
  BackendEnv env(backend.url());
  env.remember_addresses({.announced = kDeadBase, .lastGood = std::nullopt});
  env.write_data_file("catalog.json",
                      catalog_text({{"name", "Cached"},
                                    {"source", "server"},
                                    {"base", backend.url()},
                                    {"profiles",
                                     {{{"id", "a"}, {"name", "A"}, {"gameVersion", "1.8.9"}, {"loader", "vanilla"},
                                       {"loaderVersion", ""}}}}}));
  const auto server_json = env.read_data_file("server.json");

  auto cached = *env.run(refresh_catalog(*env.server, env.app));
  EXPECT_EQ(cached.name, "Cached");
  EXPECT_EQ(cached.source, "cache");
  EXPECT_EQ(cached.base, std::nullopt);
  EXPECT_EQ(cached.profiles.at(0).loaderVersion, std::nullopt);
  auto base = env.run(backend_base(*env.server, env.app));
  EXPECT_EQ(base.error(), "Can't reach the server at " + kDeadBase + ". Check your connection and try again.");
  EXPECT_EQ(env.read_data_file("server.json"), server_json);  // nothing written without a winner

  env.write_data_file("catalog.json", "{\"name\": \"Broken\",}");
  auto bundled = *env.run(refresh_catalog(*env.server, env.app));
  EXPECT_EQ(bundled.source, "bundled");
  EXPECT_EQ(bundled.base, std::nullopt);
  EXPECT_EQ(bundled.profiles.size(), 4u);
  EXPECT_EQ(bundled.news.size(), 6u);
  EXPECT_EQ(env.read_data_file("catalog.json"), "{\"name\": \"Broken\",}");  // left as it was
}

// A catalog is parsed and held whole, so one beyond the cap is passed over
// like a broken one, whether its length is announced or not.
TEST(RefreshCatalog, ACatalogBeyondTheSizeCapIsPassedOver) {
  nlohmann::json padded = {{"name", "Huge"},
                            {"news", nlohmann::json::array({nlohmann::json{{"body", std::string(kMaxCatalogBytes, 'n')}}})}};
  const std::string huge = catalog_text(padded);
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case cases[] = {
      {"announced", Reply::text(200, huge, "application/json")},
      {"streamed", Reply::stream(200, {{0ms, huge.substr(0, 1000)}, {0ms, huge.substr(1000)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer first, second;
    first.route("GET", "/api/launcher", c.reply);
    second.route("GET", "/api/launcher", catalog_reply({{"name", "Second"}}));
    BackendEnv env;
    env.remember_addresses({.announced = first.url(), .lastGood = second.url()});
    auto catalog = *env.run(refresh_catalog(*env.server, env.app));
    EXPECT_EQ(catalog.name, "Second");
    EXPECT_EQ(catalog.base, second.url());
  }
}

// A catalog listing thousands of mirrors must not make every refresh open
// thousands of connections: only the first few are kept and fetched.
TEST(RefreshCatalog, ManyMirrorsAreBoundedInNumberAndInFlight) {
  FakeHttpServer backend, mirrors;
  nlohmann::json listed = nlohmann::json::array();
  for (int i = 0; i < 2000; ++i) listed.push_back(mirrors.url("/m" + std::to_string(i)));
  backend.route("GET", "/api/launcher", catalog_reply({{"name", "Backend"}, {"mirrors", listed}}));
  mirrors.route_prefix("GET", "/m", [](const launcher::test::RecordedRequest& request) {
    if (request.path() == "/m12/api/launcher") return catalog_reply({{"name", "Mirror"}}).after(50ms);
    return Reply::text(503, "busy").after(50ms);
  });
  BackendEnv env;
  env.remember_addresses({.announced = backend.url()});
  ASSERT_EQ(env.run(refresh_catalog(*env.server, env.app))->name, "Backend");
  EXPECT_EQ(file_json(env, "server.json")["mirrors"].size(), kMostMirrors);

  backend.route("GET", "/api/launcher", Reply::text(503, "down"));
  auto catalog = *env.run(refresh_catalog(*env.server, env.app));
  EXPECT_EQ(catalog.name, "Mirror");
  EXPECT_EQ(catalog.base, mirrors.url("/m12"));
  EXPECT_EQ(mirrors.requests().size(), kMostMirrors);
  EXPECT_LE(mirrors.peak_in_flight(), kMostMirrors);
}

TEST(RefreshCatalog, AWinnerEndsTheFetchesStillRunningAtOnce) {
  FakeHttpServer first, second;
  // The winner answers once the other fetch has surely reached its host:
  // under load, an answer at once could end it before it asked.
  first.route("GET", "/api/launcher", catalog_reply({{"name", "First"}}).after(200ms));
  second.route("GET", "/api/launcher", Reply::stall());
  // Left alone, the stalled fetch would hold its connection for this long.
  BackendEnv env(kDeadBase, {.fetch_timeout = 5s, .public_timeout = 5s});
  env.remember_addresses({.announced = first.url(), .lastGood = second.url()});

  auto start = runtime::Clock::now();
  auto catalog = *env.run(refresh_catalog(*env.server, env.app));

  EXPECT_EQ(catalog.name, "First");
  EXPECT_LT(runtime::Clock::now() - start, 2s);
  EXPECT_EQ(second.hits("GET", "/api/launcher"), 1u);
  EXPECT_TRUE(launcher::test::eventually([&] { return second.connections_closed() == 1; }, 2s));
}

TEST(RefreshCatalog, EndsWithinTheFetchTimeOutHoweverManyCandidatesStall) {
  FakeHttpServer backend;
  backend.route_prefix("GET", "/", [](const auto&) { return Reply::stall(); });
  BackendEnv env(backend.url("/default"));
  Known known{.announced = backend.url("/announced"), .lastGood = backend.url("/last")};
  for (int i = 0; i < 6; ++i) known.mirrors.push_back(backend.url("/mirror" + std::to_string(i)));
  env.remember_addresses(known);

  auto start = runtime::Clock::now();
  auto catalog = *env.run(refresh_catalog(*env.server, env.app));
  auto took = runtime::Clock::now() - start;

  EXPECT_EQ(catalog.source, "bundled");
  EXPECT_EQ(backend.requests().size(), 9u);
  EXPECT_GE(took, test::fast_timings().fetch_timeout);
  EXPECT_LT(took, 2 * test::fast_timings().fetch_timeout);  // one after another would take nine times as long
}

// A caller who comes while a refresh runs fetches at once, rather than
// waiting for that round to end and then for one of its own.
TEST(RefreshCatalog, ACallerWhoComesMidRoundWaitsForItsOwnFetchOnly) {
  FakeHttpServer backend;
  // The first round's answer is held this long after its request came: a
  // caller who waited for that round would ask the backend only after it,
  // one who fetches at once asks about half a second in.
  constexpr auto first_answer = 3000ms;
  backend.route("GET", "/api/launcher", catalog_reply({{"revision", 1}}).after(first_answer));
  BackendEnv env(backend.url(), {.fetch_timeout = 5s, .public_timeout = 5s, .session_check_timeout = 5s});
  auto early = std::async(std::launch::async, [&] { return env.run(refresh_catalog(*env.server, env.app)); });
  ASSERT_TRUE(launcher::test::eventually([&] { return backend.in_flight() == 1; }));
  std::this_thread::sleep_for(500ms);  // well into the first round
  backend.route("GET", "/api/launcher", catalog_reply({{"revision", 2}}).after(1000ms));

  auto late = env.run(refresh_catalog(*env.server, env.app));

  EXPECT_EQ(late->revision, 2u) << "fetched after it asked";
  EXPECT_EQ(early.get()->revision, 1u);
  // When the caller asked is read at the backend, against the first round's
  // request. The caller's return comes later than its answer by the catalog
  // files it writes first (an fsync each), which a busy disk stretches by a
  // second and more; that says nothing of whether it waited for the round.
  const auto asked = backend.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_LT(asked[1].received - asked[0].received, first_answer) << "asked while the first round waited for its answer";
}

// Callers past the bound wait for a turn and share a round that started
// after they came, so a burst never opens fetches without end.
TEST(RefreshCatalog, ManyCallersAtOnceKeepTheFetchesInFlightBounded) {
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher", catalog_reply({{"revision", 1}}).after(200ms));
  // The bound is the point here, not the time-out: forty callers on a slow
  // (sanitized) build must not time out into the fallback.
  auto timings = server::test::fast_timings();
  timings.fetch_timeout = 5s;
  BackendEnv env(backend.url(), timings);
  std::vector<std::future<CatalogPtr>> callers;
  for (int i = 0; i < 40; ++i)
    callers.push_back(std::async(std::launch::async, [&] { return env.run(refresh_catalog(*env.server, env.app)); }));
  for (auto& caller : callers) EXPECT_EQ(caller.get()->revision, 1u);
  // What the bound is about: requests open at the backend at once. How many
  // rounds the 40 callers start in all depends on how fast their threads
  // come, so it is no measure of the bound.
  EXPECT_GE(backend.peak_in_flight(), 2u) << "refreshes run at once";
  EXPECT_LE(backend.peak_in_flight(), kMostRefreshesAtOnce);
}

// Rounds that run at once end in any order. The newest word stands, in
// memory and in the files: a round that began first and ends last never puts
// its older catalog back, and one whose fetch stalled and fell back never
// hides a catalog the backend served meanwhile, nor hands its caller a
// fallback while the backend answered. A round that begins after a
// served one ended and finds no backend still stands, so the next request
// looks for the backend again.
TEST(RefreshCatalog, OnlyTheNewestWordOfRoundsRunAtOnceStands) {
  struct Case {
    const char* name;
    Reply first, second;  // the answers to the first and second round's fetch
    bool at_once;         // the second round begins while the first waits
    std::uint64_t held;   // the revision held and answered at the end
    bool served;
    std::uint64_t early;    // the first round's answer
    std::uint64_t on_disk;  // catalog.json's revision
  };
  const Case cases[] = {
      {"answered in reverse order", catalog_reply({{"revision", 1}}).after(600ms), catalog_reply({{"revision", 2}}),
       true, 2, true, 1, 2},
      {"the first stalls and falls back", Reply::stall(), catalog_reply({{"revision", 2}}), true, 2, true, 2, 2},
      {"the backend goes away after a round", catalog_reply({{"revision", 1}}), Reply::text(503, "down"), false, 1,
       false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer backend;
    backend.route_sequence("GET", "/api/launcher", {c.first, c.second});
    BackendEnv env(backend.url(), {.fetch_timeout = 1s, .public_timeout = 1s, .session_check_timeout = 1s});
    auto first = std::async(std::launch::async, [&] { return env.run(refresh_catalog(*env.server, env.app)); });
    if (c.at_once) {
      ASSERT_TRUE(launcher::test::eventually([&] { return backend.in_flight() == 1; }));
    } else {
      first.wait();
    }
    auto second = env.run(refresh_catalog(*env.server, env.app));
    auto early = first.get();
    auto held = cached_catalog(*env.server, env.app);
    EXPECT_EQ(held->revision, c.held);
    EXPECT_EQ(held->source, c.served ? "server" : "cache");
    EXPECT_EQ(held->base.has_value(), c.served);
    EXPECT_EQ(second->revision, c.held);
    // A served catalog answers its caller, fetched after it asked as it was;
    // a fallback passed over answers the catalog that stands.
    EXPECT_EQ(early->revision, c.early);
    EXPECT_TRUE(early->base) << "the backend answered while the first round ran";
    EXPECT_EQ(file_json(env, "catalog.json")["revision"], c.on_disk);
    EXPECT_EQ(file_json(env, "server.json")["lastGood"], backend.url());
    EXPECT_EQ(env.run(backend_base(*env.server, env.app)).has_value(), c.served);
  }
}

TEST(RefreshCatalog, StoresTheMicrosoftClientIdOnlyWhenMicrosoftSignInIsOn) {
  FakeHttpServer backend;
  BackendEnv env(backend.url());
  struct Case {
    const char* name;
    nlohmann::json auth;
    std::optional<std::string> client_id;
  };
  const std::vector<Case> cases = {
      {"on with an id", {{"microsoft", true}, {"microsoftClientId", " id-1 "}}, " id-1 "},
      {"off with an id", {{"microsoft", false}, {"microsoftClientId", "id-2"}}, std::nullopt},
      {"on without an id", {{"microsoft", true}}, std::nullopt},
  };
  for (const auto& c : cases) {
    set_catalog_client_id("left over");
    backend.route("GET", "/api/launcher", catalog_reply({{"auth", c.auth}}));
    env.run(refresh_catalog(*env.server, env.app));
    EXPECT_EQ(catalog_client_id(), c.client_id) << c.name;
  }
}

TEST(CachedCatalog, NeverTouchesTheNetworkAndLoadsOnce) {
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher", catalog_reply({{"name", "Served"}}));
  BackendEnv env(backend.url());
  env.write_data_file("catalog.json", catalog_text({{"name", "Cached"}}));

  EXPECT_EQ(cached_catalog(*env.server, env.app)->name, "Cached");
  env.write_data_file("catalog.json", catalog_text({{"name", "Changed on disk"}}));
  EXPECT_EQ(cached_catalog(*env.server, env.app)->name, "Cached");  // held in memory after first use
  EXPECT_EQ(backend.requests().size(), 0u);
}

// Readers share the one held catalog instead of copying it each time; a
// refresh puts a new one in its place and leaves the old one to its readers.
TEST(CachedCatalog, ReadersShareTheHeldCatalog) {
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher", catalog_reply({{"name", "Served"}}));
  BackendEnv env(backend.url());
  auto first = cached_catalog(*env.server, env.app);
  EXPECT_EQ(cached_catalog(*env.server, env.app).get(), first.get());
  auto refreshed = env.run(refresh_catalog(*env.server, env.app));
  EXPECT_EQ(cached_catalog(*env.server, env.app).get(), refreshed.get());
  EXPECT_EQ(refreshed->name, "Served");
  EXPECT_EQ(first->source, "bundled");  // unchanged for whoever still holds it
}

TEST(BackendBase, RefreshesOnlyWhileNoBaseIsKnown) {
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher", catalog_reply({{"name", "Served"}}));
  BackendEnv env(backend.url());

  EXPECT_EQ(env.run(backend_base(*env.server, env.app)), backend.url());
  EXPECT_EQ(env.run(backend_base(*env.server, env.app)), backend.url());
  EXPECT_EQ(backend.hits("GET", "/api/launcher"), 1u);
}

}  // namespace
}  // namespace launcher::server
