// An asset index of very many objects through the whole program: a flood is
// refused before anything is planned, and what a large but real-sized launch
// took is given back once it ends.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "minecraft/meta/asset_index.h"
#include "support/block_on.h"
#include "support/fake_game_services.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher::test {
namespace {

using nlohmann::json;

// A line of /proc/{pid}/status in MiB ("VmRSS", "VmHWM"), or -1.
long status_mib(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1)) / 1024;
  return -1;
}

class AssetFlood {
 public:
  explicit AssetFlood(int objects) : services_({.asset_objects = objects, .small_assets = true}) {
    services_.set_profiles(json::array(
        {{{"id", "survival"}, {"name", "survival"}, {"gameVersion", FakeGameServices::kGameVersion}, {"loader", "Vanilla"}}}));
    // The objects never come: the launch stays in its downloads until cancelled.
    services_.slow_down("/resources/", Millis(600'000));
    session_.emplace(HeadlessSession::Options{.loopback_base = services_.url(),
                                              .endpoint_overrides = services_.endpoint_overrides()});
    EXPECT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
    EXPECT_EQ(call("login_offline", {{"username", "Steve"}, {"remember", false}})["ok"], true);
  }

  json call(const std::string& cmd, const json& args = json::object()) {
    session_->send(++id_, cmd, args);
    return session_->answer(id_).value_or(json::object());
  }
  HeadlessSession& session() { return *session_; }
  std::filesystem::path objects_folder() const { return home_.data_home() / "Hearthlode/minecraft/assets/objects"; }

 private:
  TempHome home_;
  FakeGameServices services_;
  std::optional<HeadlessSession> session_;
  int id_ = 0;
};

TEST(HeadlessAssetFlood, AnIndexOfMoreObjectsThanAnyGameHasIsRefusedBeforeAnyDownload) {
  if (!java_tools_available()) GTEST_SKIP() << "no JDK";
  AssetFlood flood(static_cast<int>(minecraft::meta::kAssetObjectLimit) + 1);
  EXPECT_EQ(flood.call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  auto failed = flood.session().event_index("launch:failed", 0, std::chrono::seconds(60));
  ASSERT_TRUE(failed);
  const std::string message = flood.session().lines()[*failed]["payload"]["error"];
  EXPECT_TRUE(message.ends_with("the asset index lists more than " +
                                std::to_string(minecraft::meta::kAssetObjectLimit) +
                                " objects, far more than any game has"))
      << message;
  EXPECT_FALSE(std::filesystem::exists(flood.objects_folder()));
}

// Thousands of planned files cost the launcher tens of MiB while it plans
// and downloads; the allocator kept all of it after the launch had ended.
TEST(HeadlessAssetFlood, WhatALaunchTookIsGivenBackWhenItEnds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's allocator keeps what is freed (in quarantine, to catch
  // uses after free, or in its own caches): the harness built with it gives
  // nothing back.
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
#endif
  if (!java_tools_available()) GTEST_SKIP() << "no JDK";
  AssetFlood flood(50'000);
  const pid_t harness = flood.session().pid();
  ASSERT_GT(harness, 0);
  EXPECT_EQ(flood.call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  for (std::size_t from = 0;;) {
    auto progress = flood.session().event_index("launch:progress", from, std::chrono::seconds(60));
    ASSERT_TRUE(progress) << "no download";
    if (flood.session().lines()[*progress]["payload"]["stage"] == "download") break;
    from = *progress + 1;
  }
  EXPECT_EQ(flood.call("cancel_launch")["ok"], true);
  ASSERT_TRUE(flood.session().event_index("launch:cancelled", 0, std::chrono::seconds(10)));
  const long peak = status_mib(harness, "VmHWM");
  // Given back on the blocking pool right after the launch ends.
  EXPECT_TRUE(eventually([&] { return status_mib(harness, "VmRSS") < peak / 2; }, std::chrono::seconds(5)))
      << "peak " << peak << " MiB, now " << status_mib(harness, "VmRSS") << " MiB";
}

}  // namespace
}  // namespace launcher::test
