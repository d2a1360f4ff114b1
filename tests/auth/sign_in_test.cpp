// The stored-session invariants of every sign-in and sign-out, and the
// restore at the next start.
#include "auth/sign_in.h"

#include <sys/stat.h>

#include <condition_variable>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "auth/account_files.h"
#include "auth/accounts_env.h"
#include "auth/session_restore.h"
#include "auth/sign_in_commands.h"
#include "support/block_on.h"
#include "support/command_caller.h"

namespace launcher::auth {
namespace {

using test::AccountsEnv;

const Session kOffline{AccountKind::offline, "Steve", "5627dd98-e6be-3c21-b8a8-e92344183641", std::nullopt};
const Session kPassword{AccountKind::password, "Alex_01", "0f3c", std::nullopt};
const std::string kToken = "backend-token-31337";

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

enum class End { none, logout, end_account };

TEST(StoredSession, FileInvariantsHoldForEverySignInAndSignOut) {
  for (bool remember : {true, false})
    for (const Session& session : {kOffline, kPassword})
      for (End end : {End::none, End::logout, End::end_account}) {
        AccountsEnv env;
        const std::string name = std::string(account_kind_name(session.kind)) + (remember ? " remembered" : " forgotten") +
                                 " end " + std::to_string(static_cast<int>(end));
        // An earlier account's account.json never survives a sign-in.
        env.write_data_file("account.json", R"({"refreshToken":"old"})");
        std::optional<std::string> token;
        if (session.kind == AccountKind::password) token = kToken;
        ASSERT_TRUE(complete_sign_in(env.app, session, token, remember)) << name;
        EXPECT_EQ(env.has_file("session.json"), remember) << name;
        EXPECT_EQ(env.has_file("account.json"), remember && token) << name;
        if (remember) {
          EXPECT_EQ(mode_of(env.data_file("session.json")), 0600u) << name;
          EXPECT_EQ(mode_of(env.data_file("session.json").parent_path()), 0700u) << name;
          EXPECT_EQ(*env.read_data_file("session.json"), records::to_pretty(session)) << name;
        }
        if (remember && token) {
          EXPECT_EQ(mode_of(env.data_file("account.json")), 0600u) << name;
          EXPECT_EQ(env.read_data_file("account.json")->find(kToken), std::string::npos) << name;
          EXPECT_EQ(test::read_stored_token(env.accounts()), kToken) << name;
        }
        EXPECT_EQ(env.accounts().remember(), remember) << name;
        EXPECT_EQ(current_session(env.app), session) << name;

        if (end == End::logout) env.run(logout(env.app));
        if (end == End::end_account) end_account(env.app, env.accounts().generation(), "Session expired");
        if (end != End::none) {
          EXPECT_FALSE(env.has_file("session.json")) << name;
          EXPECT_FALSE(env.has_file("account.json")) << name;
          EXPECT_FALSE(current_session(env.app)) << name;
          EXPECT_FALSE(env.accounts().token()) << name;
        }
      }
}

TEST(StoredSession, WithoutAKeyringTheTokenStaysInTheOwnerOnlyFile) {
  AccountsEnv env(server::test::kDeadBase, /*keyring=*/false);
  ASSERT_TRUE(complete_sign_in(env.app, kPassword, kToken, true));
  EXPECT_EQ(*env.read_data_file("account.json"),
            "{\n  \"refreshToken\": \"" + kToken + "\",\n  \"protection\": \"none\"\n}");
  EXPECT_EQ(mode_of(env.data_file("account.json")), 0600u);
}

// A sign-in that answers a failure changes nothing: nobody was signed in
// before, so nobody is after.
TEST(StoredSession, ASessionFileThatCannotBeWrittenKeepsAccountJsonAwayAndRefusesTheSignIn) {
  AccountsEnv env;
  std::filesystem::create_directories(env.data_file("session.json") / "blocker");
  auto result = complete_sign_in(env.app, kPassword, kToken, true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Couldn't remember this sign-in (sign in without Remember me to play anyway): "
                            "Couldn't rename the new file onto " + env.data_file("session.json").string() +
                            ": Is a directory");
  EXPECT_FALSE(env.has_file("account.json"));
  EXPECT_FALSE(current_session(env.app));
  EXPECT_FALSE(env.backend_token());
}

TEST(StoredSession, ServerTokenIsGivenOnlyToAPasswordAccount) {
  AccountsEnv env;
  EXPECT_FALSE(env.backend_token());
  ASSERT_TRUE(complete_sign_in(env.app, {AccountKind::microsoft, "M", "u", std::nullopt}, "ms-refresh", false));
  EXPECT_EQ(env.accounts().token(), "ms-refresh");
  EXPECT_FALSE(env.backend_token());
  ASSERT_TRUE(complete_sign_in(env.app, kPassword, kToken, false));
  EXPECT_EQ(env.backend_token(), kToken);
  // An offline sign-in drops the earlier token.
  ASSERT_TRUE(complete_sign_in(env.app, kOffline, std::nullopt, false));
  EXPECT_FALSE(env.accounts().token());
}

TEST(StoredSession, GameTokenExpiryAndClearing) {
  AccountsEnv env;
  auto before = env.accounts().token_clock();
  store_game_token(env.accounts(), "game", 0);
  ASSERT_TRUE(env.accounts().game_token());
  EXPECT_LE(env.accounts().game_token()->expires, env.accounts().token_clock());
  EXPECT_GE(env.accounts().game_token()->expires, before);
  // A lifetime no service would give must not wrap the clock into the past.
  store_game_token(env.accounts(), "game", UINT64_MAX);
  EXPECT_GT(env.accounts().game_token()->expires, env.accounts().token_clock() + std::chrono::hours(24 * 365));
  ASSERT_TRUE(complete_sign_in(env.app, kOffline, std::nullopt, false));
  EXPECT_FALSE(env.accounts().game_token());
  store_game_token(env.accounts(), "game", 60);
  (void)sign_out(env.app);
  EXPECT_FALSE(env.accounts().game_token());
}

TEST(StoredSession, EndAccountStopsFriendsThenForgetsThenTellsThePages) {
  AccountsEnv env;
  ASSERT_TRUE(complete_sign_in(env.app, kPassword, kToken, true));
  AccountHooks hooks;
  hooks.reset_friends = [&env](const App& app) {
    env.note(std::string("reset_friends signed_in=") + (current_session(app) ? "yes" : "no") +
             " files=" + (env.has_file("session.json") ? "yes" : "no"));
  };
  env.follow_friends(hooks);
  end_account(env.app, env.accounts().generation(), "Your session ended");
  EXPECT_EQ(env.log(), std::vector<std::string>{"reset_friends signed_in=yes files=yes"});
  auto ended = env.events->named("account:ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].payload, nlohmann::json({{"message", "Your session ended"}}));
  EXPECT_FALSE(current_session(env.app));
  EXPECT_FALSE(env.has_file("session.json"));
}

TEST(RestoreSession, BringsBackOnlyACompleteRememberedAccount) {
  const std::string offline = records::to_pretty(kOffline);
  const std::string password = records::to_pretty(kPassword);
  struct Case {
    const char* name;
    std::optional<std::string> session_file;
    std::optional<std::string> account_file;
    std::optional<Session> restored;
    std::optional<std::string> token;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"nothing remembered", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
      {"offline without account.json", offline, std::nullopt, kOffline, std::nullopt, {}},
      {"offline ignores a stray account.json", offline, R"({"refreshToken":"stray"})", kOffline, std::nullopt, {}},
      {"password without account.json", password, std::nullopt, std::nullopt, std::nullopt, {}},
      {"password with a broken account.json", password, "{", std::nullopt, std::nullopt, {}},
      {"password without refreshToken", password, R"({"token":"x"})", std::nullopt, std::nullopt, {}},
      {"password with a plain token and extra keys", password, R"({"x":1,"refreshToken":"plain"})", kPassword,
       "plain", {"start_friends"}},
      {"microsoft does not start friends", records::to_pretty(Session{AccountKind::microsoft, "M", "u", "data:s"}),
       R"({"refreshToken":"ms"})", Session{AccountKind::microsoft, "M", "u", "data:s"}, "ms", {}},
      {"null skin", R"({"kind":"offline","username":"Steve","uuid":"5627dd98-e6be-3c21-b8a8-e92344183641","skin":null})",
       std::nullopt, kOffline, std::nullopt, {}},
      {"unknown kind", R"({"kind":"guest","username":"a","uuid":"b"})", std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    AccountsEnv env;
    if (c.session_file) env.write_data_file("session.json", *c.session_file);
    if (c.account_file) env.write_data_file("account.json", *c.account_file);
    auto restored = env.run(restore_session(env.app));
    ASSERT_TRUE(restored.has_value()) << c.name;
    EXPECT_EQ(*restored, c.restored) << c.name;
    EXPECT_EQ(current_session(env.app), c.restored) << c.name;
    EXPECT_EQ(env.accounts().token(), c.token) << c.name;
    EXPECT_EQ(env.accounts().remember(), c.restored.has_value()) << c.name;
    EXPECT_EQ(env.log(), c.log) << c.name;
    // Neither file is touched.
    EXPECT_EQ(env.read_data_file("session.json"), c.session_file) << c.name;
    EXPECT_EQ(env.read_data_file("account.json"), c.account_file) << c.name;
  }
}

// Pages loaded again while the player is signed in boot into the main screen,
// also when the sign-in was not remembered, and leave the accounts as they are.
TEST(RestoreSession, AnswersThePlayerAlreadySignedIn) {
  for (bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remembered" : "not remembered");
    AccountsEnv env;
    ASSERT_TRUE(complete_sign_in(env.app, kPassword, kToken, remember));
    const auto log_before = env.log();
    EXPECT_EQ(*env.run(restore_session(env.app)), kPassword);
    EXPECT_EQ(current_session(env.app), kPassword);
    EXPECT_EQ(env.accounts().remember(), remember);
    EXPECT_EQ(env.backend_token(), kToken);
    EXPECT_EQ(env.log(), log_before) << "the friends connection was started twice";
  }
}

// What a remembered password sign-in leaves for the next start.
struct Remembered {
  std::string session_file, account_file;
  std::shared_ptr<launcher::test::FakeSecretStore> keyring;
};

Remembered remembered_password_sign_in() {
  AccountsEnv env;
  EXPECT_TRUE(complete_sign_in(env.app, kPassword, kToken, true));
  return {env.read_data_file("session.json").value_or(""), env.read_data_file("account.json").value_or(""),
          env.secrets};
}

// The next start: a fresh core over the remembered files and keyring.
struct NextStart : AccountsEnv {
  explicit NextStart(const Remembered& remembered) : AccountsEnv(server::test::kDeadBase, true, remembered.keyring) {
    write_data_file("session.json", remembered.session_file);
    write_data_file("account.json", remembered.account_file);
  }
};

TEST(RestoreSession, ASealedTokenComesBackAndASignOutLeavesNothingToRestore) {
  AccountsEnv env;
  ASSERT_TRUE(complete_sign_in(env.app, kPassword, kToken, true));
  (void)sign_out(env.app);
  EXPECT_EQ(*env.run(restore_session(env.app)), std::nullopt);

  ASSERT_TRUE(complete_sign_in(env.app, kPassword, kToken, true));
  // The next start: a fresh state object with the same keyring.
  NextStart next({env.read_data_file("session.json").value_or(""), env.read_data_file("account.json").value_or(""),
                  env.secrets});
  EXPECT_EQ(*next.run(restore_session(next.app)), kPassword);
  EXPECT_EQ(next.backend_token(), kToken);
}

// A keyring that does not answer at start-up must not cost the player the
// remembered sign-in: nothing is restored, the files stay, and the next
// start with a keyring brings the account back.
TEST(RestoreSession, AKeyringThatDoesNotAnswerRestoresNothingAndKeepsTheFiles) {
  const auto remembered = remembered_password_sign_in();
  ASSERT_NE(remembered.account_file.find("refreshToken"), std::string::npos);
  remembered.keyring->set_answering(false);
  {
    NextStart env(remembered);
    EXPECT_EQ(*env.run(restore_session(env.app)), std::nullopt);
    EXPECT_FALSE(current_session(env.app));
    EXPECT_FALSE(env.accounts().token());
    EXPECT_TRUE(env.log().empty()) << "no friends connection with a token that was never opened";
    EXPECT_EQ(env.read_data_file("session.json"), remembered.session_file);
    EXPECT_EQ(env.read_data_file("account.json"), remembered.account_file);
  }
  remembered.keyring->set_answering(true);
  NextStart env(remembered);
  EXPECT_EQ(*env.run(restore_session(env.app)), kPassword);
  EXPECT_EQ(env.backend_token(), kToken);
}

// A token written plain can look sealed: 64 hex digits are valid Base64 of
// 48 bytes, as long as a nonce and a seal. account.json says how the token
// was written, so the sign-in comes back whatever the keyring does at the
// next start; files of earlier versions, which do not say, are still read.
TEST(RestoreSession, TheFileSaysHowTheTokenWasStored) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  enum class Writer { this_version, earlier_plain, earlier_sealed };
  struct Case {
    const char* name;
    Writer writer;
    bool keyring_at_sign_in;
    bool keyring_at_start;
    std::optional<Session> restored;
  };
  const Case cases[] = {
      {"plain, no keyring at the next start either", Writer::this_version, false, false, kPassword},
      {"plain, a keyring at the next start", Writer::this_version, false, true, kPassword},
      {"sealed, a keyring at the next start", Writer::this_version, true, true, kPassword},
      {"sealed, no keyring at the next start: wait for one", Writer::this_version, true, false, std::nullopt},
      {"earlier version, plain", Writer::earlier_plain, true, true, kPassword},
      {"earlier version, sealed", Writer::earlier_sealed, true, true, kPassword},
  };
  for (const auto& c : cases) {
    AccountsEnv first;
    first.secrets->set_answering(c.keyring_at_sign_in);
    ASSERT_TRUE(complete_sign_in(first.app, kPassword, hex, true)) << c.name;
    Remembered remembered{first.read_data_file("session.json").value_or(""), "", first.secrets};
    switch (c.writer) {
      case Writer::this_version:
        remembered.account_file = first.read_data_file("account.json").value_or("");
        break;
      case Writer::earlier_plain:
        remembered.account_file = records::to_pretty(StoredAccount{hex});
        break;
      case Writer::earlier_sealed: {
        auto sealed = TokenProtection(first.secrets).protect(hex);
        ASSERT_TRUE(sealed) << c.name;
        remembered.account_file = records::to_pretty(StoredAccount{*sealed});
        break;
      }
    }
    remembered.keyring->set_answering(c.keyring_at_start);
    NextStart env(remembered);
    EXPECT_EQ(*env.run(restore_session(env.app)), c.restored) << c.name;
    EXPECT_EQ(env.backend_token(), c.restored ? std::optional(hex) : std::nullopt) << c.name;
    EXPECT_EQ(env.read_data_file("account.json"), remembered.account_file) << c.name;
  }
}

// The window's thread never waits on the keyring: the restore asks it from
// the blocking pool.
TEST(RestoreSession, TheCommandAsksTheKeyringOffTheCallersThread) {
  NextStart env(remembered_password_sign_in());
  const auto before = env.secrets->callers().size();
  auto answer = launcher::test::call_command(env.app, "restore_session", nlohmann::json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(nlohmann::json::parse(*answer)["username"], kPassword.username);
  const auto callers = env.secrets->callers();
  ASSERT_GT(callers.size(), before);
  for (auto it = callers.begin() + static_cast<std::ptrdiff_t>(before); it != callers.end(); ++it)
    EXPECT_NE(*it, std::this_thread::get_id());
}

// A sign-in made while the remembered files are read is the newer choice.
TEST(RestoreSession, ASignInMadeMeanwhileWins) {
  NextStart env(remembered_password_sign_in());
  bool signed_in = false;
  env.secrets->set_on_call([&] {
    if (std::exchange(signed_in, true)) return;
    ASSERT_TRUE(complete_sign_in(env.app, kOffline, std::nullopt, false));
  });
  EXPECT_EQ(*env.run(restore_session(env.app)), std::nullopt);
  EXPECT_TRUE(signed_in);
  EXPECT_EQ(current_session(env.app), kOffline);
  EXPECT_FALSE(env.accounts().token());
}

// Pages loaded again while the first restore still asks the keyring start a
// second one: both are answered with the remembered player, and the friends
// connection starts once.
TEST(RestoreSession, OverlappingRestoresBothAnswerTheRememberedPlayer) {
  NextStart env(remembered_password_sign_in());
  std::future<Result<std::optional<Session>>> second;
  bool first = true;
  env.secrets->set_on_call([&] {
    if (!std::exchange(first, false)) return;
    second = std::async(std::launch::async, [&] { return env.run(restore_session(env.app)); });
    // The second restore waits behind this keyring call; give it time to
    // get there before this one installs the account.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  auto answered_first = env.run(restore_session(env.app));
  ASSERT_TRUE(second.valid());
  auto answered_second = second.get();
  EXPECT_EQ(*answered_first, kPassword);
  EXPECT_EQ(*answered_second, kPassword);
  EXPECT_EQ(current_session(env.app), kPassword);
  EXPECT_EQ(env.log(), std::vector<std::string>{"start_friends"});
}

// A sign-out that comes while a sign-in is still writing its files waits for
// it, so the files always end as memory does.
TEST(StoredSession, ASignOutDuringASignInsWritesLeavesFilesAsMemoryIs) {
  AccountsEnv env;
  std::promise<void> in_keyring, go_on;
  auto released = go_on.get_future().share();
  bool first = true;
  env.secrets->set_on_call([&] {
    if (!std::exchange(first, false)) return;
    in_keyring.set_value();
    released.wait();
  });
  std::thread signer_in([&] { (void)complete_sign_in(env.app, kPassword, kToken, true); });
  in_keyring.get_future().wait();
  std::thread signer_out([&] { (void)sign_out(env.app); });
  // The sign-out may wait for the sign-in; give it time to run if it does not.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  go_on.set_value();
  signer_in.join();
  signer_out.join();
  const bool signed_in = current_session(env.app).has_value();
  EXPECT_EQ(env.has_file("session.json"), signed_in);
  EXPECT_EQ(env.has_file("account.json"), signed_in);
  EXPECT_EQ(env.accounts().token().has_value(), signed_in);
}

// session.json writes that a slow disk holds up: the first one waits at a gate
// until the test opens it (or a few seconds pass, so a failing test ends).
class HeldSave {
 public:
  ~HeldSave() { open(); }

  // The data folder's account files, with this gate before session.json's
  // writes.
  AccountFileOps files() {
    auto files = data_folder_account_files();
    files.write_session = [this, plain = files.write_session](const Session& session) {
      std::unique_lock lock(mutex_);
      if (!std::exchange(held_once_, true)) {
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return opened_; });
      }
      lock.unlock();
      return plain(session);
    };
    return files;
  }

  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_once_ = false, entered_ = false, opened_ = false;
};

// Every backend request reads the token: a sign-in whose save the disk holds
// up must not hold up those readers, nor the next sign-in; and the files end
// as the later sign-in left memory, whichever save ends first.
TEST(StoredSession, AHeldSaveKeepsNoReaderWaitingAndTheLaterSignInsFilesWin) {
  const Session alex{AccountKind::password, "Alex", "u-alex", std::nullopt};
  const Session bo{AccountKind::password, "Bo", "u-bo", std::nullopt};
  HeldSave held;
  AccountsEnv env(server::test::kDeadBase, true, nullptr, held.files());
  auto first = std::async(std::launch::async, [&] { return complete_sign_in(env.app, alex, "tok-alex", true); });
  ASSERT_TRUE(held.wait_until_held());

  auto read = std::async(std::launch::async, [&] { return session_token(env.accounts()); });
  ASSERT_EQ(read.wait_for(std::chrono::milliseconds(500)), std::future_status::ready)
      << "the token waits for the disk";
  auto token = read.get();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->token, "tok-alex");
  EXPECT_EQ(token->generation, env.accounts().generation());

  auto second = std::async(std::launch::async, [&] { return complete_sign_in(env.app, bo, "tok-bo", true); });
  EXPECT_TRUE(launcher::test::eventually([&] { return current_session(env.app) == bo; }, std::chrono::seconds(2)))
      << "the next sign-in waits for the disk";
  token = session_token(env.accounts());
  ASSERT_TRUE(token);
  EXPECT_EQ(token->token, "tok-bo");
  EXPECT_EQ(token->generation, env.accounts().generation());

  held.open();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(env.read_data_file("session.json"), records::to_pretty(bo));
  EXPECT_EQ(test::read_stored_token(env.accounts()), "tok-bo");
}

}  // namespace
}  // namespace launcher::auth
