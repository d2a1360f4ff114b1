// Sign-ins and sign-outs while the data folder cannot be changed (a file
// system remounted read-only after an error, a full or failing disk): what
// the player is told must be what happened, and a signed-out account must
// not come back in the same run.
#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/account_files.h"
#include "auth/accounts_env.h"
#include "auth/session_restore.h"
#include "auth/sign_in.h"
#include "auth/sign_in_commands.h"
#include "folders/data_folder.h"

namespace launcher::auth {
namespace {

using test::AccountsEnv;

const Session kAlex{AccountKind::password, "Alex_01", "0f3c", std::nullopt};
const Session kBo{AccountKind::password, "Bo", "u-bo", std::nullopt};
const Session kSteve{AccountKind::offline, "Steve", "5627dd98-e6be-3c21-b8a8-e92344183641", std::nullopt};
const std::string kBackendToken = "backend-token-31337";

// The account files as the data folder's own, until the disk turns
// read-only: then every write and removal fails as the system's would,
// touching nothing.
AccountFileOps read_only_after(const std::shared_ptr<bool>& read_only) {
  const auto real = data_folder_account_files();
  auto refused = [](std::string_view action, std::string_view name) {
    return fail(fmt::format("Couldn't {} {}: Read-only file system", action,
                            folders::data_file_path(name).value().string()));
  };
  return AccountFileOps{
      .write_session = [=](const Session& session) -> Result<void> {
        if (*read_only) return refused("write", kSessionFile);
        return real.write_session(session);
      },
      .write_account = [=](const StoredAccount& stored) -> Result<void> {
        if (*read_only) return refused("write", kAccountFile);
        return real.write_account(stored);
      },
      .remove = [=](std::string_view name) -> Result<void> {
        if (*read_only) return refused("remove", name);
        return real.remove(name);
      }};
}

std::string refused(const AccountsEnv& env, std::string_view action, std::string_view name) {
  return fmt::format("Couldn't {} {}: Read-only file system", action, env.data_file(name).string());
}

Result<void> answer_of(Result<SignedIn> signed_in) {
  if (!signed_in) return fail(signed_in.error());
  return std::move(signed_in->earlier_forgotten);
}

// After a remembered password sign-in of Alex the disk turns read-only (or,
// in the last row, session.json turns into a folder that holds a file).
// Then what the row does; its answer, who is signed in afterwards, and a
// restore_session must not bring back anyone else.
TEST(UnwritableAccountFiles, AnswersSayWhatHappenedAndNothingSignedOutComesBack) {
  const std::string signed_out_but = "You're signed out, but this computer still remembers the sign-in: ";
  const std::string not_remembered = "Couldn't remember this sign-in (sign in without Remember me to play anyway): ";
  const std::string signed_in_but =
      "You're signed in, but this computer still remembers the earlier sign-in, which comes back at the next start: ";
  struct Case {
    const char* shows;
    bool folder_in_the_way = false;  // the real files, a folder where session.json was
    std::function<Result<void>(AccountsEnv&)> act;
    std::function<std::string(const AccountsEnv&)> error;  // none: the answer is a success
    std::optional<Session> signed_in_after;
    std::vector<std::string> friends;  // the friends hooks called after the disk turned
  };
  const auto logout_of = [](AccountsEnv& env) { return env.run(logout(env.app)); };
  const Case cases[] = {
      {"logout says the sign-in is still on disk", false, logout_of,
       [&](const auto& env) { return signed_out_but + refused(env, "remove", kAccountFile); }, std::nullopt,
       {"reset_friends"}},
      {"a forced sign-out ends the account all the same", false,
       [](AccountsEnv& env) -> Result<void> {
         if (!end_account(env.app, env.accounts().generation(), "Session expired")) return fail("not ended");
         return {};
       },
       nullptr, std::nullopt, {"reset_friends"}},
      {"a remembered offline sign-in is refused and Alex stays", false,
       [](AccountsEnv& env) { return answer_of(complete_sign_in(env.app, kSteve, std::nullopt, true)); },
       [&](const auto& env) { return not_remembered + refused(env, "remove", kAccountFile); }, kAlex,
       {"reset_friends", "reset_friends", "start_friends"}},
      {"a remembered password sign-in is refused and Alex stays", false,
       [](AccountsEnv& env) { return answer_of(complete_sign_in(env.app, kBo, "tok-bo", true)); },
       [&](const auto& env) { return not_remembered + refused(env, "remove", kAccountFile); }, kAlex,
       {"reset_friends", "reset_friends", "start_friends"}},
      {"login_offline without Remember me goes ahead and says Alex is still on disk", false,
       [](AccountsEnv& env) -> Result<void> {
         TRY(offline_sign_in(env.app, "Steve", false));
         return {};
       },
       [&](const auto& env) { return signed_in_but + refused(env, "remove", kAccountFile); }, kSteve,
       {"reset_friends"}},
      {"a password sign-in without Remember me says so too", false,
       [](AccountsEnv& env) { return answer_of(complete_sign_in(env.app, kBo, "tok-bo", false)); },
       [&](const auto& env) { return signed_in_but + refused(env, "remove", kAccountFile); }, kBo,
       {"reset_friends"}},
      {"a sign-in not remembered goes ahead, and its logout says Alex is still on disk", false,
       [](AccountsEnv& env) -> Result<void> {
         if (!complete_sign_in(env.app, kSteve, std::nullopt, false)) return fail("refused");
         if (current_session(env.app) != kSteve) return fail("not Steve");
         return env.run(logout(env.app));
       },
       [&](const auto& env) { return signed_out_but + refused(env, "remove", kAccountFile); }, std::nullopt,
       {"reset_friends", "reset_friends"}},
      {"a file that cannot be removed is no longer ignored", true, logout_of,
       [&](const auto& env) {
         return signed_out_but + "Couldn't remove " + env.data_file(kSessionFile).string() + ": Is a directory";
       },
       std::nullopt, {"reset_friends"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    auto read_only = std::make_shared<bool>(false);
    AccountsEnv env(server::test::kDeadBase, true, nullptr,
                    c.folder_in_the_way ? data_folder_account_files() : read_only_after(read_only));
    ASSERT_TRUE(complete_sign_in(env.app, kAlex, kBackendToken, true));
    store_game_token(env.accounts(), "game-alex", 3600);
    const auto session_file = env.read_data_file(kSessionFile);
    const auto account_file = env.read_data_file(kAccountFile);
    ASSERT_TRUE(session_file && account_file);
    *read_only = true;
    if (c.folder_in_the_way) {
      std::filesystem::remove(env.data_file(kSessionFile));
      std::filesystem::create_directories(env.data_file(kSessionFile) / "inside");
    }
    const auto friends_before = env.log().size();

    const auto answer = c.act(env);
    if (c.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), c.error(env));
    } else {
      EXPECT_TRUE(answer.has_value()) << answer.error();
    }
    EXPECT_EQ(current_session(env.app), c.signed_in_after);
    const bool alex_after = c.signed_in_after == kAlex;
    const auto token_after = alex_after ? std::optional(kBackendToken)
                             : c.signed_in_after == kBo ? std::optional<std::string>("tok-bo")
                                                        : std::nullopt;
    EXPECT_EQ(env.backend_token(), token_after);
    // Alex's game token comes back with Alex; a sign-out or another account drops it.
    EXPECT_EQ(env.accounts().game_token().has_value(), alex_after);
    const auto log = env.log();
    EXPECT_EQ(std::vector(log.begin() + static_cast<std::ptrdiff_t>(friends_before), log.end()), c.friends);
    if (!c.folder_in_the_way) {
      EXPECT_EQ(env.read_data_file(kSessionFile), session_file) << "the disk was read-only";
      EXPECT_EQ(env.read_data_file(kAccountFile), account_file) << "the disk was read-only";
    }

    // Pages loaded again: the files still hold Alex, yet a sign-out stays one.
    auto restored = env.run(restore_session(env.app));
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, c.signed_in_after);
    EXPECT_EQ(current_session(env.app), c.signed_in_after);
  }
}

// Once the disk takes writes again, the next change brings the files in
// line, and what it wrote is read back as usual.
TEST(UnwritableAccountFiles, TheNextChangeOnAWritableDiskIsRememberedAgain) {
  auto read_only = std::make_shared<bool>(false);
  AccountsEnv env(server::test::kDeadBase, true, nullptr, read_only_after(read_only));
  ASSERT_TRUE(complete_sign_in(env.app, kAlex, kBackendToken, true));
  *read_only = true;
  EXPECT_FALSE(env.run(logout(env.app)).has_value());
  EXPECT_TRUE(env.has_file(kSessionFile));
  *read_only = false;
  ASSERT_TRUE(complete_sign_in(env.app, kSteve, std::nullopt, true));
  EXPECT_FALSE(env.has_file(kAccountFile));
  EXPECT_EQ(env.read_data_file(kSessionFile), records::to_pretty(kSteve));
  ASSERT_TRUE(env.run(logout(env.app)).has_value());
  EXPECT_FALSE(env.has_file(kSessionFile));
}

}  // namespace
}  // namespace launcher::auth
