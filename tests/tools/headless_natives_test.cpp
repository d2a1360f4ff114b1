// Natives jars that cost far more than their bytes, served to a whole
// launch: the harness refuses each with its sentence, leaves nothing of it
// in the version's natives folder, and the next launch of a real jar starts.
#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/zip_builder.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

TEST_F(HeadlessLaunch, ACostlyNativesJarFailsTheLaunchAndLeavesNothing) {
  struct Case {
    std::string what;
    std::vector<ZipEntry> entries;
    std::string sentence;  // after the jar's path
  };
  std::vector<ZipEntry> wide, many;
  for (int i = 0; i < 6'000; ++i) wide.push_back({std::to_string(i) + "/" + folders_deep(29, "x.so"), ""});
  for (int i = 0; i <= 10'000; ++i) many.push_back({"lib" + std::to_string(i) + ".so", ""});
  const std::vector<Case> cases = {
      {"one entry 12,000 folders deep", {{folders_deep(12'000, "x.so"), ""}},
       " holds a file whose name is too long to unpack."},
      {"one entry 65 folders deep after a real one", {{"libfake.so", "ELF"}, {folders_deep(65, "x.so"), ""}},
       " holds a file more than 64 folders deep."},
      {"6,000 entries 30 folders deep", wide, " unpacks to more than 512 MiB."},
      {"10,001 entries", many, " holds more than 10000 files."},
  };
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open();
  sign_in_offline();
  const fs::path natives = game_folder() / "natives" / FakeGameServices::kGameVersion;
  const fs::path jar = game_folder() / "libraries" / "test/fakenatives/1.0/fakenatives-1.0-natives-linux.jar";
  const std::map<std::string, std::string> empty_folders = {
      {"java", "dir"}, {"jna", "dir"}, {"lwjgl", "dir"}, {"netty", "dir"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services_.set_natives_jar(build_zip(c.entries));
    const std::size_t from = session_->lines().size();
    EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
    wait_for("launch:failed", from);
    auto events = launch_events(from);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("error", ""), jar.string() + c.sentence);
    EXPECT_EQ(tree_listing(natives), empty_folders);
  }

  services_.set_natives_jar(build_zip({{"libfake.so", "ELF"}}));
  const std::size_t from = session_->lines().size();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", from);
  auto with_file = empty_folders;
  with_file["libfake.so"] = "file:ELF";
  EXPECT_EQ(tree_listing(natives), with_file);
  tell_game("survival", "quit");
  wait_for("game:exited", from);
  EXPECT_EQ(session_->finish(), 0);
}

// A cancel while the natives unpack (a jar of many files takes a while)
// ends the launch there: no game starts, and the next Play is accepted.
TEST_F(HeadlessLaunch, ACancelDuringTheNativesUnpackStartsNoGame) {
  std::vector<ZipEntry> many;
  for (int i = 0; i < 9'000; ++i) many.push_back({"d" + std::to_string(i) + "/lib.so", "ELF"});
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  services_.set_natives_jar(build_zip(many));
  open();
  sign_in_offline();
  const std::size_t from = session_->lines().size();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for_progress([](const json& p) { return p.value("stage", "") == "start" && p.value("percent", 0.0) >= 97; });
  EXPECT_EQ(call("cancel_launch")["ok"], true);
  wait_for("launch:cancelled", from);
  for (const auto& event : launch_events(from)) EXPECT_NE(event["event"], "launch:done");

  services_.set_natives_jar(build_zip({{"libfake.so", "ELF"}}));
  const std::size_t again = session_->lines().size();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", again);
  tell_game("survival", "quit");
  wait_for("game:exited", again);
  EXPECT_EQ(session_->finish(), 0);
}

}  // namespace
}  // namespace launcher::test
