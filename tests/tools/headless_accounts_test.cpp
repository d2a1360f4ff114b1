// Signing in and out through the headless harness: the launcher's own
// start-up, command table and data folder, across two runs.
#include <gtest/gtest.h>

#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using nlohmann::json;

TEST(HeadlessAccounts, AnOfflineSignInIsRestoredByTheNextRunAndLogoutRemovesItsFiles) {
  test::TempHome home;
  const auto data = home.data_home() / "Hearthlode" / ".launcher";
  const json steve = {{"kind", "offline"}, {"username", "Steve"}, {"uuid", "5627dd98-e6be-3c21-b8a8-e92344183641"}};
  {
    test::HeadlessSession first({.loopback_base = "http://127.0.0.1:1"});
    // The restore reads the files off the window's thread, as a task: the
    // page waits for its answer before it offers a sign-in.
    first.send(1, "restore_session");
    auto none = first.answer(1);
    first.send(2, "login_offline", {{"username", "Steve"}, {"remember", true}});
    auto signed_in = first.answer(2);
    ASSERT_TRUE(none && signed_in);
    EXPECT_EQ((*none)["value"], nullptr) << *none;
    EXPECT_EQ((*signed_in)["value"], steve) << *signed_in;
    EXPECT_EQ(first.finish(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(data / "session.json"));
  EXPECT_FALSE(std::filesystem::exists(data / "account.json"));

  test::HeadlessSession second({.loopback_base = "http://127.0.0.1:1"});
  second.send(1, "restore_session");
  auto restored = second.answer(1);
  ASSERT_TRUE(restored);
  EXPECT_EQ((*restored)["value"], steve) << *restored;
  second.send(2, "logout");
  auto out = second.answer(2);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["value"], nullptr) << *out;
  EXPECT_EQ(second.finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(data / "session.json"));
  EXPECT_FALSE(std::filesystem::exists(data / "account.json"));
}

}  // namespace
}  // namespace launcher
