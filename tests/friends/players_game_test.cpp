// A game belongs to the account that launched it. Another account signed in
// while it runs is never shown in that game to its friends, and nothing of
// that account's friends reaches the game or leaves through it.
#include "friends/players_game.h"

#include <thread>

#include <gtest/gtest.h>

#include "auth/accounts.h"
#include "friends/friends_messages.h"
#include "friends/join_env.h"
#include "support/fake_secret_store.h"

namespace launcher::friends {
namespace {

using namespace std::chrono_literals;
using launcher::test::eventually;
using nlohmann::json;
using test::JoinEnv;
using test::ScriptedService;

const auth::Session kPlayingAlex{auth::AccountKind::password, "Alex", "u-alex", std::nullopt};
const auth::Session kPlayingBo{auth::AccountKind::password, "Bo", "u-bo", std::nullopt};

void sign_in(JoinEnv& join, const auth::Session& who) {
  auto& accounts = join.env.app.state<auth::Accounts>();
  auto change = accounts.lock_changes();
  accounts.install(auth::SignIn{.session = who}, true);
}

bool any_of_type(const std::vector<json>& messages, const std::string& type) {
  for (const auto& message : messages)
    if (message.value("type", "") == type) return true;
  return false;
}

TEST(PlayersGame, AGameServesOnlyTheAccountThatLaunchedIt) {
  struct Case {
    const char* shows;
    auth::Session now;  // signed in while Alex's game runs
    bool in_game;
  };
  const Case cases[] = {
      {"Alex, who launched it", kPlayingAlex, true},
      {"Bo, signed in after the launch", kPlayingBo, false},
      // Another skin, the same account.
      {"Alex again, with a new skin", {auth::AccountKind::password, "Alex", "u-alex", "data:image/png;base64,AA"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    JoinEnv join;
    join.env.app.manage(std::make_shared<auth::Accounts>(std::make_shared<launcher::test::FakeSecretStore>()));
    ScriptedService service(join.env);
    sign_in(join, kPlayingAlex);
    auto mod = join.mod();
    // As the launch does: the slot stays claimed while the game runs.
    ASSERT_TRUE(join.folder_use().claim_busy());
    server::Profile aurora;
    aurora.id = "aurora";
    aurora.name = "Aurora Survival";
    aurora.gameVersion = "1.20.1";
    aurora.loader = "fabric";
    join.launch().hooks().running_game(join.env.app, &aurora, &kPlayingAlex);
    sign_in(join, c.now);
    const auto mod_line = [&] { return mod->read_line(c.in_game ? 5000ms : 200ms); };

    // What the friends see.
    const auto presence = presence_message(join.friends(), join.env.app);
    EXPECT_EQ(presence["state"], c.in_game ? "ingame" : "launcher");
    EXPECT_EQ(presence.contains("pack"), c.in_game);

    // An invitation for this account.
    join.handle({{"type", "invite"}, {"inviteId", "i1"}, {"from", "u9"}, {"fromName", "Sam"}, {"pack", "aurora"}});
    auto invited = mod_line();
    EXPECT_EQ(invited && json::parse(*invited)["type"] == "invited", c.in_game);
    EXPECT_EQ(join.payloads("friends:invite").at(0)["inGame"], c.in_game);

    // A friend asks this account to let them in.
    join.handle({{"type", "join_request"}, {"requestId", "r1"}, {"from", "u9"}, {"fromName", "Sam"}, {"invited", false}});
    auto asked = mod_line();
    EXPECT_EQ(asked && json::parse(*asked)["type"] == "incoming_request", c.in_game);
    EXPECT_EQ(join.payloads("friends:incoming").at(0)["phase"], c.in_game ? "asked" : "missed");

    // This account's join of a friend playing the same pack.
    join.friends().pending_join.set(PendingJoin{"r2", "aurora"});
    join.handle({{"type", "session_ready"}, {"requestId", "r2"}, {"joinToken", "t"}});
    auto connect = mod_line();
    EXPECT_EQ(connect && json::parse(*connect)["type"] == "connect", c.in_game);
    EXPECT_EQ(join.payloads("friends:join").at(0)["phase"], c.in_game ? "connecting" : "failed");

    // The game's mod invites a friend: only the launching account's socket carries it.
    mod->send_line(R"({"type":"invite","uuid":"u9"})");
    if (c.in_game) {
      EXPECT_TRUE(eventually([&] { return any_of_type(service.received(), "invite"); }));
    } else {
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(any_of_type(service.received(), "invite")) << service.received().size();
    }
  }
}

}  // namespace
}  // namespace launcher::friends
