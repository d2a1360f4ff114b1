/*
 * Runs the updater's start-up, its commands and its timed loop against a local HTTP server that
 * answers 204, which counts as up to date. A check takes the address to ask from the catalog held
 * in the Server state, so a test builds its fixture with the server and calls hold_fetched_catalog
 * before it expects a request. Tests that start a check without start_self_update first set the
 * status to idle themselves.
 */
#include "updater/updater_startup.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/catalog_records.h"
#include "support/block_on.h"
#include "support/command_caller.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/held_catalog.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"
#include "updater/updater_fixture.h"

namespace launcher::updater {
namespace {

using launcher::test::block_on;
using launcher::test::call_command;
using launcher::test::eventually;
using launcher::test::FakeHttpServer;
using launcher::test::Reply;
using namespace std::chrono_literals;

using test::kCheckPath;

// The catalog as a fetch from the backend at base leaves it.
void hold_fetched_catalog(const App& app, const std::string& base) {
  // The app must have the Server state, which UpdaterFixture registers only when with_server is
  // true.
  server::Catalog catalog;
  catalog.source = "server";
  catalog.base = base;
  launcher::test::hold_catalog(app.state<server::Server>(), std::move(catalog));
}

class UpdaterStartup : public ::testing::Test {
 protected:
  launcher::test::TempHome home_;  // catalog.json, when read, comes from here
  FakeHttpServer server_;
};

// An install killed while it wrote the new program leaves a hidden file
// beside the program; the next start removes it, whether or not self-update
// is on.
TEST_F(UpdaterStartup, AStartRemovesWhatAKilledInstallLeft) {
  launcher::test::TempDir dir;
  const auto program = dir / "hearthlode";
  const auto left = dir / ".hearthlode.tmp-0123456789ab";
  launcher::test::write_file(program, "program");
  launcher::test::write_file(left, "half a program");
  std::filesystem::last_write_time(left, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  runtime::Runtime rt{2};
  App app{rt, std::make_shared<RecordingEventSink>()};
  ProcessHooks hooks = ProcessHooks::platform();
  // The real hooks except for this one: the clean-up looks beside the program, which has to be the
  // one in the temporary folder, not the test binary.
  hooks.executable = [&]() -> Result<std::filesystem::path> { return program; };
  auto config = test::UpdaterFixture::base_config();
  config.public_key = "";
  register_updates(app, config, hooks);
  // Only register_updates has run, so the removal cannot be left to start_self_update.
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(program));
}

TEST_F(UpdaterStartup, WithoutAKeySelfUpdateStaysOffAndAsksNothing) {
  server_.route("GET", kCheckPath, Reply::text(204, ""));
  // Blank keys count as none. The no-break space takes two bytes in UTF-8, C2 A0, so trimming
  // ASCII blanks alone would leave it as a key.
  for (const char* key : {"", "   ", "\t\n", "\u00a0"}) {
    SCOPED_TRACE(testing::PrintToString(key));
    auto config = test::UpdaterFixture::base_config();
    config.public_key = key;
    test::UpdaterFixture f(config, true);
    // With a base to ask in place, the missing key is the only thing that holds a check back.
    hold_fetched_catalog(f.app(), server_.url());

    EXPECT_FALSE(start_self_update(f.app()));
    EXPECT_TRUE(f.statuses().empty());
    EXPECT_EQ(call_command(f.app(), "update_status", nlohmann::json::object()), R"({"state":"off"})");
    EXPECT_EQ(call_command(f.app(), "update_check", nlohmann::json::object()), R"({"state":"off"})");
    f.app().state<server::Server>().hooks().start_update_check(f.app());
    // A check would start in the background, and its absence cannot be waited for, so it gets 50
    // ms to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(f.statuses().empty());
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdaterStartup, UpdateCheckAsksTheBaseOfAFetchedCatalogOnly) {
  server_.route("GET", kCheckPath, Reply::text(204, ""));
  test::UpdaterFixture f(test::UpdaterFixture::base_config(), true);
  set_update_status(f.updates(), f.app(), UpdateStatus::idle());

  // Nothing fetched yet: the catalog comes from the embedded one, without base.
  EXPECT_EQ(call_command(f.app(), "update_check", nlohmann::json::object()), R"({"state":"idle"})");
  EXPECT_TRUE(server_.requests().empty());

  hold_fetched_catalog(f.app(), server_.url());
  // This command answers when its check has ended, so its result can be compared without waiting.
  EXPECT_EQ(call_command(f.app(), "update_check", nlohmann::json::object()), R"({"state":"upToDate"})");
  EXPECT_EQ(call_command(f.app(), "update_status", nlohmann::json::object()), R"({"state":"upToDate"})");
  // update_check made the one request; update_status only reads what is stored.
  EXPECT_EQ(server_.hits("GET", kCheckPath), 1u);
}

TEST_F(UpdaterStartup, TheCatalogRefreshCanStartACheck) {
  server_.route("GET", kCheckPath, Reply::text(204, ""));
  test::UpdaterFixture f(test::UpdaterFixture::base_config(), true);
  hold_fetched_catalog(f.app(), server_.url());
  set_update_status(f.updates(), f.app(), UpdateStatus::idle());

  // The function start-up hands to the server for catalog changes. The call gives back no result,
  // so the test polls the status.
  auto start_check = f.app().state<server::Server>().hooks().start_update_check;
  ASSERT_TRUE(start_check);
  start_check(f.app());
  EXPECT_TRUE(launcher::test::eventually(
      [&] { return current_update_status(f.updates()) == UpdateStatus::up_to_date(); }));
  EXPECT_EQ(server_.hits("GET", kCheckPath), 1u);
}

// Catalog changes that come while a check waits for a slow server start no
// check of their own, then or after: the check under way answers them.
TEST_F(UpdaterStartup, ABurstOfCatalogChangesDuringACheckCostsNoMoreChecks) {
  server_.route("GET", kCheckPath, Reply::text(204, "").after(400ms));
  test::UpdaterFixture f(test::UpdaterFixture::base_config(), true);
  hold_fetched_catalog(f.app(), server_.url());
  set_update_status(f.updates(), f.app(), UpdateStatus::idle());

  auto start_check = f.app().state<server::Server>().hooks().start_update_check;
  ASSERT_TRUE(start_check);
  // The server's answer takes 400 ms, so the 50 calls come while the first check is still waiting.
  for (int i = 0; i < 50; ++i) start_check(f.app());
  EXPECT_TRUE(launcher::test::eventually(
      [&] { return current_update_status(f.updates()) == UpdateStatus::up_to_date(); }));
  // A check put off until the first had ended would ask only now.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server_.hits("GET", kCheckPath), 1u);
}

TEST_F(UpdaterStartup, TheLoopChecksAfterTheFirstDelayThenAfterEachInterval) {
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> asked;
  server_.route("GET", kCheckPath, [&](const launcher::test::RecordedRequest&) {
    std::lock_guard lock(mutex);
    asked.push_back(std::chrono::steady_clock::now());
    return Reply::text(204, "");
  });
  auto config = test::UpdaterFixture::base_config();
  // Twice the interval, so a loop that used the interval for its first wait too would be caught.
  config.first_check_delay = 300ms;
  config.check_interval = 150ms;
  test::UpdaterFixture f(config, true);
  hold_fetched_catalog(f.app(), server_.url());

  // Taken before the start, so a slow machine can only lengthen the wait measured up to asked[0].
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_self_update(f.app()));
  EXPECT_EQ(f.statuses().at(0), nlohmann::json({{"state", "idle"}}));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return asked.size() >= 3;
  }));

  // The loop keeps asking while the times are read, so the lock is held to the end. As the last
  // local, it is released before f is destroyed.
  std::lock_guard lock(mutex);
  EXPECT_GE(asked[0] - started, 300ms);
  EXPECT_GE(asked[1] - asked[0], 150ms);
  EXPECT_GE(asked[2] - asked[1], 150ms);
}

TEST_F(UpdaterStartup, RestartIsACommandOfTheTable) {
  test::UpdaterFixture f(test::UpdaterFixture::base_config(), true);
  auto& launch = f.app().state<folder_use::GameFolderUse>();
  ASSERT_TRUE(launch.claim_busy());
  EXPECT_EQ(call_command(f.app(), "update_restart", nlohmann::json::object()),
            launcher::fail("Close Minecraft first: the launcher restarts to update."));
  EXPECT_TRUE(f.process().all().empty());

  launch.release_busy();
  EXPECT_EQ(call_command(f.app(), "update_restart", nlohmann::json::object()), "null");
  // The guard and exec, both from the second call.
  EXPECT_EQ(f.process().all().size(), 2u);
}

}  // namespace
}  // namespace launcher::updater
