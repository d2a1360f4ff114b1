// Runs of many items: what a run holds follows its limit, not its list, and
// a cancel or a failure still ends a long list at once.
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "minecraft/download/download_engine.h"
#include "minecraft/download/engine_env.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/heap_in_use.h"
#include "support/temp_home.h"

namespace launcher::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using WindowEngine = test::DownloadEngineEnv;
using test::FakeHttpServer;
using test::Reply;

constexpr int kManyItems = 20'000;

// kManyItems items under /objects/, each its own file in 256 folders, as an
// asset index plans them.
std::vector<DownloadItem> many_items(const FakeHttpServer& server, const fs::path& folder) {
  std::vector<DownloadItem> items;
  items.reserve(kManyItems);
  for (int i = 0; i < kManyItems; ++i)
    items.push_back(new_download_item(server.url(fmt::format("/objects/{:02x}/{}", i % 256, i)), folder,
                                      folder / fmt::format("{:02x}/{}", i % 256, i), std::nullopt, std::nullopt));
  return items;
}

std::size_t files_beneath(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file();
  return count;
}

// Each item waiting for its turn used to cost a task of its own, some
// kilobytes, from the start of the run: 20,000 items came to about 100 MiB
// before the first file was written.
TEST(DownloadWindow, ManyItemsCostTheLimitNotTheListAndAllArrive) {
  FakeHttpServer server;
  test::TempDir dir;
  server.route_prefix("GET", "/objects/", [](const test::RecordedRequest& r) { return Reply::text(200, r.path()); });
  auto items = many_items(server, dir.path());
  WindowEngine engine;
  Result<void> result;
  const std::size_t growth = test::peak_heap_growth_bytes([&] { result = engine.all(std::move(items)); });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_LT(growth, std::size_t{16} << 20);
  EXPECT_EQ(engine.progress->files.load(), std::uint64_t{kManyItems});
  EXPECT_EQ(files_beneath(dir.path()), std::size_t{kManyItems});
  EXPECT_EQ(server.requests().size(), std::size_t{kManyItems});
  EXPECT_EQ(test::read_file(dir / "1f/19999"), "/objects/1f/19999");
}

TEST(DownloadWindow, ACancelEndsALongListAtOnceWithoutStartingTheRest) {
  FakeHttpServer server;
  test::TempDir dir;
  server.route_prefix("GET", "/objects/", [](const test::RecordedRequest&) { return Reply::stall(); });
  WindowEngine run;
  auto running = std::async(std::launch::async, [&] { return run.all(many_items(server, dir.path())); });
  ASSERT_TRUE(test::eventually([&] { return server.in_flight() == kLaunchDownloadLimit; }));
  const auto cancelled_at = runtime::Clock::now();
  run.cancel->store(true);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_LT(runtime::Clock::now() - cancelled_at, 1s);
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kCancelled);
  EXPECT_EQ(server.requests().size(), kLaunchDownloadLimit);
  EXPECT_EQ(files_beneath(dir.path()), 0u);
}

TEST(DownloadWindow, TheFirstFailureEndsALongListAtOnce) {
  FakeHttpServer server;
  test::TempDir dir;
  server.route_prefix("GET", "/objects/", [](const test::RecordedRequest&) { return Reply::stall(); });
  auto items = many_items(server, dir.path());
  // Well down the list: the items before it hold all but one place in the
  // window for good, so it is reached only through that one place.
  const std::size_t failing = 1'000;
  items[failing] = new_download_item(server.url("/gone.jar"), dir.path(), dir / "gone.jar", std::nullopt, std::nullopt);
  for (std::size_t i = kLaunchDownloadLimit - 1; i < failing; ++i)
    items[i] = new_download_item(server.url(fmt::format("/quick/{}", i)), dir.path(), dir / fmt::format("quick{}", i),
                                 std::nullopt, std::nullopt);
  server.route_prefix("GET", "/quick/", [](const test::RecordedRequest& r) { return Reply::text(200, r.path()); });
  WindowEngine run;
  const auto started = runtime::Clock::now();
  auto result = run.all(std::move(items));
  EXPECT_LT(runtime::Clock::now() - started, 10s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Couldn't download gone.jar: HTTP status client error (404 Not Found) for url (" +
                                server.url("/gone.jar") + ")");
  EXPECT_EQ(server.hits("GET", "/gone.jar"), 4u);
  // One request for each item before it, four for it, none after it; and
  // the stalled transfers let their connections go.
  EXPECT_EQ(server.requests().size(), failing + 4);
  EXPECT_TRUE(test::eventually([&] { return server.in_flight() == 0; }));
}

}  // namespace
}  // namespace launcher::download
