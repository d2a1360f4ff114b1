// A metadata host that trickles: the launch's version manifest arrives a
// byte at a time, or keeps coming fast enough for any least speed but never
// ends. A cancel must end the request in flight, and the document's own
// whole-request limit must end the rest.
#include <gtest/gtest.h>

#include "support/block_on.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kManifest = "/mc/game/version_manifest_v2.json";

// n pieces of `size` bytes of JSON white space, one after each pause.
Reply trickle(std::size_t n, std::size_t size, Millis pause) {
  std::vector<Piece> pieces(n, Piece{pause, std::string(size, ' ')});
  return Reply::stream(200, std::move(pieces));
}

TEST_F(HeadlessLaunch, ACancelEndsAManifestThatTricklesAndTheNextPlayIsTaken) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  // A byte every ten seconds: under the silence limit, and the least speed
  // would take half a minute to notice.
  services_.server().route("GET", kManifest, trickle(100, 1, 10s));
  open();
  sign_in_offline();

  std::size_t from = 0;
  for (int play = 1; play <= 2; ++play) {
    SCOPED_TRACE(play);
    EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr)
        << "the slot is free again at once";
    ASSERT_TRUE(eventually([&] { return services_.hits(kManifest) == static_cast<std::size_t>(play); }));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(call("cancel_launch")["value"], nullptr);
    const std::size_t cancelled = wait_for("launch:cancelled", from);
    EXPECT_LT(session_->line_times()[cancelled - 1] - asked, 1s);
    for (const auto& e : launch_events(from)) EXPECT_NE(e["event"], "launch:failed") << e;
    from = cancelled;
  }
  // The request ended with the cancel: nothing is left open on the host.
  EXPECT_TRUE(eventually([&] { return services_.server().in_flight() == 0u; }, 5s));
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, AManifestThatNeverEndsFailsTheLaunchByTheDocumentLimit) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  // 80 KiB/s, far above any least speed, for a hundred seconds.
  services_.server().route("GET", kManifest, trickle(2000, 4096, 50ms));
  open({"--document-timeout", "1500"});
  sign_in_offline();

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t failed = wait_for("launch:failed", 0);
  const auto took = session_->line_times()[failed - 1] - asked;
  EXPECT_GT(took, 1400ms);
  EXPECT_LT(took, 5s);
  const auto error = launch_events(0).back().value("error", std::string());
  EXPECT_TRUE(error.starts_with("error reading response body from url (" + services_.url(kManifest) + "): "))
      << error;
  EXPECT_EQ(services_.hits(kManifest), 1u);

  // The slot is free: the next Play is taken.
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:failed", failed);
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, AManifestThatNeverEndsGivesWayToItsCachedCopy) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open({"--document-timeout", "1500"});
  sign_in_offline();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t done = wait_for("launch:done", 0);
  tell_game("survival", "quit");
  const std::size_t exited = wait_for("game:exited", done);

  services_.server().route("GET", kManifest, trickle(2000, 4096, 50ms));
  fs::remove(instance("survival") / "quit");
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t again = wait_for("launch:done", exited);
  EXPECT_GT(session_->line_times()[again - 1] - asked, 1400ms);
  for (const auto& e : launch_events(exited)) EXPECT_NE(e["event"], "launch:failed") << e;
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, ARuntimeFileListThatNeverEndsFailsTheLaunchByTheDocumentLimit) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  services_.server().route("GET", "/runtime/manifest.json", trickle(2000, 4096, 50ms));
  open({"--document-timeout", "1500"});
  sign_in_offline();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t failed = wait_for("launch:failed", 0);
  const auto error = launch_events(0).back().value("error", std::string());
  EXPECT_TRUE(error.starts_with("error reading response body from url (" + services_.url("/runtime/manifest.json")))
      << error;
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:failed", failed);
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, AHostileGameVersionFailsTheLaunchWithOneBoundedLine) {
  auto hostile = profile("survival", "Vanilla");
  hostile["gameVersion"] = "1.20.1\nlaunch: forged\u001b[2J" + std::string(100 * 1024, 'a');
  services_.set_profiles(json::array({hostile}));
  open();
  sign_in_offline();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:failed", 0);
  const auto error = launch_events(0).back().value("error", std::string());
  EXPECT_TRUE(error.starts_with("Minecraft 1.20.1\\nlaunch: forged\\u001b[2Jaaa")) << error.substr(0, 300);
  EXPECT_LT(error.size(), 400u);
  EXPECT_EQ(session_->finish(), 0);
  EXPECT_LT(session_->error_text().size(), 4096u) << session_->error_text().substr(0, 300);
}

}  // namespace
}  // namespace launcher::test
