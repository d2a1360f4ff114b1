// A whole Microsoft device-code sign-in through the headless harness, every
// Microsoft, Xbox Live and game-services address pointed at one local fake.
#include <cstdlib>

#include <gtest/gtest.h>

#include "msa/msa_env.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using nlohmann::json;
using msa::test::MicrosoftServices;
using msa::test::Reply;

// Runs the harness twice over one temporary home and one fake service. The first run starts the
// sign-in, finishes it with "remember" set and closes; the second is given no sign-in commands and
// must still answer restore_session with the same account. The inner block ends the first session
// before the second starts, so the account can only come from what was stored.
TEST(HeadlessMsa, ADeviceCodeSignInIsStoredAndRestoredByTheNextRun) {
  test::TempHome home;
  MicrosoftServices services;
  // The first poll is told to wait and the second gets the tokens, so a finished sign-in costs
  // exactly two token requests, as counted below.
  services.token_replies({Reply::json(400, {{"error", "authorization_pending"}}),
                          Reply::json(200, {{"access_token", "ms-access"}, {"refresh_token", "ms-refresh-2"}})});
  ::setenv("LAUNCHER_MS_CLIENT_ID", "client-1", 1);
  const json notch = {{"kind", "microsoft"}, {"username", "Notch"}, {"uuid", "069a79f4-44e9-4726-a5be-fca90e38aaf5"}};
  {
    test::HeadlessSession session({.loopback_base = services.fake.url()});
    session.send(1, "msa_begin");
    auto prompt = session.answer(1);
    ASSERT_TRUE(prompt);
    EXPECT_EQ((*prompt)["value"],
              json({{"userCode", "ABCD-EFGH"}, {"verificationUri", "https://microsoft.com/link"}, {"expiresIn", 900},
                    {"interval", 1}}))
        << *prompt;
    session.send(2, "msa_finish", {{"remember", true}});
    auto finished = session.answer(2);
    ASSERT_TRUE(finished);
    EXPECT_EQ((*finished)["value"], notch) << *finished;
    std::vector<json> progress;
    for (const auto& line : session.lines())
      if (line.value("event", "") == "msa:progress") progress.push_back(line["payload"]);
    // Compared as a whole list, so a missing, repeated or reordered step fails; the pending poll
    // adds no step of its own.
    EXPECT_EQ(progress, (std::vector<json>{"xbox", "minecraft", "profile", "skin"}));
    EXPECT_EQ(session.finish(), 0);
  }
  EXPECT_EQ(services.token_times().size(), 2u);
  ::unsetenv("LAUNCHER_MS_CLIENT_ID");

  test::HeadlessSession next({.loopback_base = services.fake.url()});
  next.send(1, "restore_session");
  auto restored = next.answer(1);
  ASSERT_TRUE(restored);
  EXPECT_EQ((*restored)["value"], notch) << *restored;
  EXPECT_EQ(next.finish(), 0);
}

}  // namespace
}  // namespace launcher
