// A launch of a modded profile that ends while its mods download, by a
// cancel or by the launcher being killed: the mods it placed are still the
// launcher's, so once the profile's list drops one, the next launch takes
// it out of the mods folder.
#include <signal.h>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/whole_file.h"
#include "support/block_on.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

json catalog_mod_entry(const std::string& name, const std::string& body) {
  return {{"fileName", name}, {"url", "/api/mods/" + name}, {"sha1", platform::sha1_hex(body)}, {"size", body.size()}};
}

TEST_F(HeadlessLaunch, AModPlacedByALaunchThatEndedEarlyGoesOnceTheListDropsIt) {
  const std::string fast = "a mod that arrives at once", slow = "a mod that takes its time";
  services_.add_file("/api/mods/fast.jar", fast);
  services_.add_file("/api/mods/slow.jar", slow);
  services_.set_profiles(json::array({profile("modded", "Fabric")}));

  for (const std::string how : {"cancel", "kill"}) {
    SCOPED_TRACE("the launch ended by " + how);
    services_.slow_down("/api/mods/slow.jar", std::chrono::seconds(60));
    services_.set_api("/api/profiles/modded/files",
                      Reply::json(200, {{"mods", {catalog_mod_entry("fast.jar", fast), catalog_mod_entry("slow.jar", slow)}}}));
    open();
    sign_in_offline();
    call("launch_profile", {{"profileId", "modded"}});
    const fs::path placed = instance("modded") / "mods" / "fast.jar";
    ASSERT_TRUE(eventually([&] { return platform::read_file_bytes(placed) == fast; }, kLaunchWait))
        << "the first mod never arrived";
    if (how == "cancel") {
      EXPECT_EQ(call("cancel_launch")["value"], nullptr);
      wait_for("launch:cancelled", 0);
      EXPECT_EQ(session_->finish(), 0);
    } else {
      ::kill(session_->pid(), SIGKILL);
    }
    session_.reset();

    // The profile's list no longer names the first mod.
    services_.slow_down("/api/mods/slow.jar", std::chrono::milliseconds(0));
    services_.set_api("/api/profiles/modded/files", Reply::json(200, {{"mods", {catalog_mod_entry("slow.jar", slow)}}}));
    open();
    sign_in_offline();
    call("launch_profile", {{"profileId", "modded"}});
    const std::size_t done = wait_for("launch:done", 0);
    EXPECT_EQ(platform::read_file_bytes(instance("modded") / "mods" / "slow.jar"), slow);
    EXPECT_FALSE(fs::exists(placed)) << "a mod the profile no longer lists stays in its mods folder";
    EXPECT_EQ(call("stop_game")["value"], true);
    wait_for("game:exited", done);
    EXPECT_EQ(session_->finish(), 0);
    session_.reset();
    fs::remove_all(instance("modded"));
  }
}

}  // namespace
}  // namespace launcher::test
