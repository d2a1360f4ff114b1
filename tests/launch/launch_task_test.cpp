// The launch task between the start-up check and launch:done, in the
// launcher's own core: the event that reports the game survived its check
// holds the launch there while the test acts, so what comes in that moment
// comes in it every time.
#include "launch/launch_task.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/events.h"
#include "launch/launch_events.h"
#include "main/endpoints_file.h"
#include "main/startup.h"
#include "records/record.h"
#include "support/block_on.h"
#include "support/command_caller.h"
#include "support/fake_game_services.h"
#include "support/java_tools.h"
#include "support/loopback_endpoints.h"
#include "support/processes_in_folder.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeGameServices;

constexpr auto kLaunchWait = 90s;

// Keeps every event; once armed, the next progress event at 100 % waits in
// the launch that sent it until the test releases it.
class HoldingSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    json payload;
  };

  void emit_text(const std::string& name, std::string payload) override {
    std::unique_lock lock(mutex_);
    events_.push_back({name, json::parse(payload, nullptr, false)});
    changed_.notify_all();
    const auto& sent = events_.back().payload;
    if (!armed_ || name != "launch:progress" || sent.value("percent", 0.0) != 100.0) return;
    armed_ = false;
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kLaunchWait, [&] { return !held_; });
  }

  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLaunchWait, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  // The first event at or after `from` named one of names.
  std::optional<Event> wait_for(const std::vector<std::string>& names, std::size_t from) const {
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    changed_.wait_for(lock, kLaunchWait, [&] {
      for (std::size_t i = from; i < events_.size() && !found; ++i)
        for (const auto& name : names)
          if (events_[i].name == name) found = events_[i];
      return found.has_value();
    });
    return found;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  bool armed_ = false;
  bool held_ = false;
};

class LaunchTask : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::java_tools_available()) GTEST_SKIP() << "no JDK";
    services_.set_profiles(json::array({{{"id", "survival"},
                                         {"name", "survival"},
                                         {"gameVersion", FakeGameServices::kGameVersion},
                                         {"loader", "Vanilla"}}}));
    auto addresses = records::from_value<Endpoints>(test::loopback_endpoints(services_.url(), services_.endpoint_overrides()));
    ASSERT_TRUE(addresses) << addresses.error();
    startup::CoreOptions options{.events = sink_, .endpoints = std::move(*addresses), .worker_threads = 4};
    options.updater.public_key.clear();
    core_.emplace(std::move(options));
    ASSERT_TRUE(core_->setup());
    ASSERT_TRUE(call("get_catalog"));
  }

  // The games run in sessions of their own: whatever still works in this
  // test's folders is ended, however the test ended.
  void TearDown() override {
    core_.reset();
    test::kill_processes_working_in(home_.root());
  }

  commands::Answer call(const std::string& name, const json& args = json::object()) {
    return test::call_command(core_->app(), name, args);
  }
  void sign_in() { ASSERT_TRUE(call("login_offline", {{"username", "Steve"}, {"remember", false}})); }

  fs::path instance() const { return home_.data_home() / "Hearthlode" / "minecraft" / "instances" / "survival"; }

  test::TempHome home_;
  FakeGameServices services_;
  std::shared_ptr<HoldingSink> sink_ = std::make_shared<HoldingSink>();
  std::optional<startup::Core> core_;
};

// The game has survived its start-up check, but nothing has told the pages
// yet that it runs: they still offer Cancel, and a cancel or a change of
// account now ends the game started for the launch, as it would a moment
// earlier.
TEST_F(LaunchTask, ACancelOrAChangeOfAccountAfterTheStartUpCheckEndsTheGameJustStarted) {
  struct Case {
    const char* name;
    std::string cmd;
    json args;
    std::string ends_with;  // the event the launch ends with
    std::string error;      // its error, for launch:failed
  };
  const Case cases[] = {
      {"a cancel", "cancel_launch", json::object(), "launch:cancelled", ""},
      {"a sign-out", "logout", json::object(), "launch:failed", std::string(kAccountChanged)},
      {"another player signing in", "login_offline", {{"username", "Alex"}, {"remember", false}}, "launch:failed",
       std::string(kAccountChanged)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const std::size_t from = sink_->size();
    sink_->arm();
    ASSERT_TRUE(call("launch_profile", {{"profileId", "survival"}}));
    ASSERT_TRUE(sink_->wait_until_held()) << "the game never survived its start-up check";
    EXPECT_TRUE(call(c.cmd, c.args));
    sink_->release();

    const auto end = sink_->wait_for({"launch:done", "launch:cancelled", "launch:failed"}, from);
    ASSERT_TRUE(end) << "the launch never ended";
    EXPECT_EQ(end->name, c.ends_with);
    if (!c.error.empty()) EXPECT_EQ(end->payload.value("error", ""), c.error);
    EXPECT_TRUE(test::eventually([&] { return test::processes_working_in(instance()).empty(); }))
        << "the game started for the launch still runs";
    if (end->name == "launch:done") {
      EXPECT_TRUE(call("stop_game"));
      ASSERT_TRUE(sink_->wait_for({"game:exited"}, from));
    }
  }
  // The slot is free again, and a launch nobody holds up runs its game.
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const std::size_t from = sink_->size();
  ASSERT_TRUE(call("launch_profile", {{"profileId", "survival"}}));
  const auto end = sink_->wait_for({"launch:done", "launch:cancelled", "launch:failed"}, from);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->name, "launch:done");
  EXPECT_EQ(call("stop_game").value_or(""), "true");
  EXPECT_TRUE(sink_->wait_for({"game:exited"}, from));
}

}  // namespace
}  // namespace launcher::launch
