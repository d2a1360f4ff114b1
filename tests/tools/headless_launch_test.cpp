// The Play road end to end: the headless harness launches a fake game (a
// small Java program) through the launcher's own start-up and command table,
// against fake publisher, runtime, Fabric and backend services on loopback.
#include <signal.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "launch/launch_pipeline.h"
#include "platform/digest.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "support/block_on.h"
#include "support/held_lock.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

TEST_F(HeadlessLaunch, VanillaFirstLaunchThenAWarmRelaunchFromTheCachesAlone) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open();
  sign_in_offline();

  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["error"], "Minecraft is already starting or running");
  const std::size_t done = wait_for("launch:done", 0);
  // installed.json holds the profile before the pages hear of launch:done.
  auto installed = call("list_installed")["value"];
  EXPECT_EQ(installed["survival"]["version"], "Vanilla 1.20.1") << installed;
  tell_game("survival", "quit");
  const std::size_t exited = wait_for("game:exited", done);

  auto events = launch_events(0);
  EXPECT_EQ(steps(events), (std::vector<std::string>{"1 Signing in", "3 Reading version info", "6 Planning downloads",
                                                     "9 Checking files", "97 Starting Minecraft",
                                                     "100 Minecraft is running"}));
  double last_percent = 0;
  std::vector<json> downloads;
  for (const auto& e : events) {
    if (e["event"] != "launch:progress") continue;
    EXPECT_GE(e["percent"].get<double>(), last_percent) << e;
    last_percent = e["percent"];
    EXPECT_EQ(e["profileId"], "survival");
    if (e["stage"] == "download") downloads.push_back(e);
  }
  ASSERT_FALSE(downloads.empty());
  // libraries (2), natives, client, logging, 40 objects, the runtime's java
  // and release file
  const int files = 2 + 1 + 1 + FakeGameServices::kAssetObjects + 2;
  EXPECT_EQ(downloads.front()["percent"], 10);
  EXPECT_EQ(downloads.front()["detail"], "0 of " + std::to_string(files) + " files");
  EXPECT_EQ(downloads.front()["downloadedMb"], 0);
  EXPECT_GT(downloads.front()["totalMb"], 0);
  ASSERT_EQ(events.back()["event"], "game:exited");
  EXPECT_EQ(events.back()["code"], 0);
  EXPECT_EQ(events.back()["crashed"], false);
  EXPECT_EQ(events.back()["logTail"], json::array());
  EXPECT_EQ(events[events.size() - 2]["event"], "launch:done");
  EXPECT_NE(session_->event_line("launch:progress")->find(
                R"({"profileId":"survival","stage":"check","percent":1.0,"downloadedMb":0.0,"totalMb":0.0,)"
                R"("speedMbps":0.0,"detail":"Signing in"})"),
            std::string::npos);
  for (const auto& raw : session_->raw_lines()) {
    if (raw.find("\"game:exited\"") == std::string::npos) continue;
    EXPECT_NE(raw.find(R"({"profileId":"survival","code":0,"crashed":false,"logTail":[],"logPath":)"), std::string::npos)
        << raw;
  }

  // What the game saw: its arguments in order, its library, its natives.
  const auto log = log_lines(instance("survival") / "logs" / "launcher-output.log");
  std::vector<std::string> args;
  for (const auto& line : log)
    if (line.starts_with("arg=")) args.push_back(line.substr(4));
  EXPECT_EQ(args, (std::vector<std::string>{"--username", "Steve", "--version", "1.20.1", "--gameDir",
                                            instance("survival").string(), "--assetIndex", "fake-index",
                                            "--accessToken", "0", "--userType", "legacy"}));
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(has("library=loaded"));
  EXPECT_TRUE(has("natives=" + (game_folder() / "natives" / "1.20.1").string()));
  EXPECT_TRUE(has("[Render thread/WARN]: Hello through log4j"));
  EXPECT_FALSE(has("ipcPort=null"));
  EXPECT_TRUE(has("ipcToken=set"));
  // The launcher's companion listener and its connections stay with it.
  EXPECT_TRUE(has("tcpSockets=0"));
  // The companion mod's port and token are for this user only: not on the
  // command line, and not in the log, where the JVM echoes its environment.
  auto cmdline = std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("cmdline="); });
  ASSERT_NE(cmdline, log.end());
  EXPECT_EQ(cmdline->find("friendjoin"), std::string::npos) << *cmdline;
  // A fatal error's report repeats the command line and environment: it
  // goes where only the player can look.
  const auto crashes = instance("survival") / "logs" / "jvm-crashes";
  EXPECT_NE(cmdline->find(" -XX:ErrorFile=" + (crashes / "hs_err_pid%p.log").string() + " "), std::string::npos)
      << *cmdline;
  EXPECT_EQ(fs::status(crashes).permissions(), fs::perms::owner_all);
  // The game's output may hold the player's secrets: theirs alone.
  EXPECT_EQ(fs::status(instance("survival") / "logs").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(instance("survival") / "logs" / "launcher-output.log").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& line : log) EXPECT_FALSE(line.starts_with("Picked up")) << line;
  EXPECT_TRUE(fs::exists(game_folder() / "natives" / "1.20.1" / "libfake.so"));
  EXPECT_FALSE(fs::exists(game_folder() / "natives" / "1.20.1" / "META-INF"));
  EXPECT_FALSE(fs::exists(instance("survival") / "mods")) << "vanilla never touches the mods folder";
  EXPECT_EQ(services_.hits("/libraries/windows-only.jar"), 0u);
  EXPECT_EQ(services_.hits("/client/client.jar"), 1u);

  // Warm and offline: every request answers 404, the caches carry the launch.
  services_.go_offline(true);
  fs::remove(instance("survival") / "quit");
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t again = wait_for("launch:done", exited);
  auto warm = launch_events(exited);
  EXPECT_EQ(steps(warm), (std::vector<std::string>{"1 Signing in", "3 Reading version info", "6 Planning downloads",
                                                   "9 Checking files", "97 Starting Minecraft",
                                                   "100 Minecraft is running"}));
  for (const auto& e : warm) EXPECT_NE(e.value("stage", ""), "download") << e;

  // A crash once the game runs: the tail of its log goes with the exit.
  tell_game("survival", "crash");
  wait_for("game:exited", again);
  auto crash = launch_events(again).back();
  EXPECT_EQ(crash["code"], 1);
  EXPECT_EQ(crash["crashed"], true);
  ASSERT_FALSE(crash["logTail"].empty());
  EXPECT_EQ(crash["logTail"].back(), "crash line 10");
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, StopIsNoCrashAndTheSlotIsFreeForTheNextPlay) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open();
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["error"], "Not signed in");
  sign_in_offline();
  EXPECT_EQ(call("launch_profile", {{"profileId", "nowhere"}})["error"], "Unknown profile");
  EXPECT_EQ(call("stop_game")["value"], false);
  call("launch_profile", {{"profileId", "survival"}});
  const std::size_t done = wait_for("launch:done", 0);
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(call("stop_game")["value"], false);
  const std::size_t exited = wait_for("game:exited", done);
  auto exit = launch_events(done).back();
  EXPECT_EQ(exit["code"], 1);
  EXPECT_EQ(exit["crashed"], false) << "the player asked for the stop";
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", exited);
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, CancelDuringSlowDownloadsLeavesNoPartFiles) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  services_.slow_down("/resources/", std::chrono::milliseconds(3000));
  open();
  sign_in_offline();
  call("launch_profile", {{"profileId", "survival"}});
  ASSERT_NO_FATAL_FAILURE(wait_for_progress([](const json& p) { return p["stage"] == "download"; }));
  EXPECT_EQ(call("cancel_launch")["value"], nullptr);
  const std::size_t cancelled = wait_for("launch:cancelled", 0);
  for (const auto& e : launch_events(0)) EXPECT_NE(e["event"], "launch:failed") << e;

  std::vector<fs::path> parts;
  for (const auto& entry : fs::recursive_directory_iterator(game_folder()))
    if (platform::is_temporary_name(entry.path().filename().string())) parts.push_back(entry.path());
  EXPECT_TRUE(parts.empty()) << testing::PrintToString(parts);

  services_.slow_down("/resources/", std::chrono::milliseconds(0));
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", cancelled);
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

constexpr const char* kMicrosoftTokenPath = "/consumers/oauth2/v2.0/token";

// A Microsoft sign-in that gets its tokens at once, with a game token good
// for game_token_seconds: one short of the five minutes a launch wants left
// has Play ask for a renewal, which gets `renewal`.
void route_microsoft_account(FakeHttpServer& fake, Reply renewal, int game_token_seconds = 60) {
  auto xbox = [](const std::string& token) {
    return Reply::json(200, {{"Token", token}, {"DisplayClaims", {{"xui", json::array({{{"uhs", "hash-1"}}})}}}});
  };
  fake.route("POST", "/consumers/oauth2/v2.0/devicecode",
             Reply::json(200, {{"device_code", "dev-1"}, {"user_code", "A"}, {"verification_uri", "https://v"},
                               {"expires_in", 900}, {"interval", 0}}));
  fake.route_sequence("POST", kMicrosoftTokenPath,
                      {Reply::json(200, {{"access_token", "ms-access"}, {"refresh_token", "ms-refresh-2"}}),
                       std::move(renewal)});
  fake.route("POST", "/user/authenticate", xbox("user-token"));
  fake.route("POST", "/xsts/authorize", xbox("xsts-token"));
  fake.route("POST", "/authentication/login_with_xbox",
             Reply::json(200, {{"access_token", "game-token"}, {"expires_in", game_token_seconds}}));
  fake.route("GET", "/minecraft/profile",
             Reply::json(200, {{"id", "069a79f444e94726a5befca90e38aaf5"}, {"name", "Notch"}, {"skins", json::array()}}));
}

struct MicrosoftClientId {
  MicrosoftClientId() { ::setenv("LAUNCHER_MS_CLIENT_ID", "client-1", 1); }
  ~MicrosoftClientId() { ::unsetenv("LAUNCHER_MS_CLIENT_ID"); }
};

TEST_F(HeadlessLaunch, ACancelEndsTheGameTokenRenewalInFlight) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  auto& fake = services_.server();
  // The renewal that Play asks for never answers.
  route_microsoft_account(fake, Reply::stall());
  MicrosoftClientId client_id;
  open();
  ASSERT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
  ASSERT_TRUE(call("msa_begin").contains("value"));
  ASSERT_EQ(call("msa_finish", {{"remember", false}})["value"]["kind"], "microsoft");

  std::size_t from = 0;
  for (int play = 1; play <= 2; ++play) {
    SCOPED_TRACE(play);
    // The slot is free again at once: no "already starting" the second time.
    EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
    ASSERT_TRUE(eventually([&] { return fake.hits("POST", kMicrosoftTokenPath) == 1u + play; }));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(call("cancel_launch")["value"], nullptr);
    const std::size_t cancelled = wait_for("launch:cancelled", from);
    EXPECT_LT(session_->line_times()[cancelled - 1] - asked, std::chrono::seconds(1));
    for (const auto& e : launch_events(from)) EXPECT_NE(e["event"], "launch:failed") << e;
    from = cancelled;
  }
  EXPECT_EQ(session_->finish(), 0);
}

// A renewal refused in words that happen to read like a cancel is a failure
// the player is shown, not a cancel that shows nothing.
TEST_F(HeadlessLaunch, ARefusalThatReadsLikeACancelIsShownAsAFailure) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  route_microsoft_account(services_.server(), Reply::json(400, {{"error", "temporarily_unavailable"},
                                                                {"error_description", "cancelled"}}));
  MicrosoftClientId client_id;
  open();
  ASSERT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
  ASSERT_TRUE(call("msa_begin").contains("value"));
  ASSERT_EQ(call("msa_finish", {{"remember", false}})["value"]["kind"], "microsoft");

  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t failed = wait_for("launch:failed", 0);
  const auto events = launch_events(0);
  EXPECT_TRUE(std::ranges::none_of(events, [](const json& e) { return e["event"] == "launch:cancelled"; }));
  ASSERT_GT(failed, 0u);
  EXPECT_EQ(session_->lines()[failed - 1]["payload"], json({{"profileId", "survival"}, {"error", "cancelled"}}));
  EXPECT_EQ(session_->finish(), 0);
}

// The argument folders in tmp; with_file: only those whose file is in place.
std::vector<fs::path> argument_folders(const fs::path& tmp, bool with_file = false) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(tmp))
    if (platform::is_temporary_name_of(entry.path().filename().string(), "hearthlode-args") &&
        (!with_file || fs::exists(entry.path() / "args")))
      out.push_back(entry.path());
  return out;
}

// A launcher killed while its game starts leaves the game's argument file,
// access token and all; another launcher's next launch takes it.
TEST_F(HeadlessLaunch, AKilledLaunchersArgumentFileGoesAtAnotherLaunchersNextLaunch) {
  TempTmpdir tmp;
  services_.set_profiles(json::array({profile("survival", "Vanilla"), profile("creative", "Vanilla")}));
  route_microsoft_account(services_.server(),
                          Reply::json(200, {{"access_token", "ms-access-2"}, {"refresh_token", "ms-refresh-3"}}),
                          86400);
  MicrosoftClientId client_id;
  const auto sign_in = [&] {
    ASSERT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
    ASSERT_TRUE(call("msa_begin").contains("value"));
    ASSERT_EQ(call("msa_finish", {{"remember", false}})["value"]["kind"], "microsoft");
  };
  open();
  sign_in();
  session_->send(++id_, "launch_profile", {{"profileId", "creative"}});
  std::vector<fs::path> left;
  const auto until = std::chrono::steady_clock::now() + kLaunchWait;
  while ((left = argument_folders(tmp.path(), true)).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(left.size(), 1u) << "no argument file while the game started";
  ::kill(session_->pid(), SIGKILL);
  session_.reset();
  ASSERT_TRUE(fs::exists(left[0] / "args")) << "the kill came too late to leave the file";
  fs::last_write_time(left[0], fs::file_time_type::clock::now() - std::chrono::minutes(5));

  open();
  sign_in();
  ASSERT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(left[0]))) << "the killed launcher's token is still there";
  EXPECT_TRUE(argument_folders(tmp.path()).empty()) << "the launch left its own file";
  tell_game("survival", "quit");
  tell_game("creative", "quit");
}

TEST_F(HeadlessLaunch, AnotherInstancesRecordLockHoldsBackNoGameEvent) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  const fs::path data = home_.data_home() / "Hearthlode" / ".launcher";
  fs::create_directories(data);
  HeldLock other_instance(data / "installed.json.lock");
  open();
  sign_in_offline();
  call("launch_profile", {{"profileId", "survival"}});
  const std::size_t done = wait_for("launch:done", 0);
  tell_game("survival", "crash");
  wait_for("game:exited", done);
  EXPECT_EQ(launch_events(done).back()["crashed"], true);
  EXPECT_EQ(call("list_installed")["value"], json::object()) << "written only once the lock comes";
  other_instance.release();
  EXPECT_TRUE(eventually([&] { return call("list_installed")["value"].contains("survival"); }, std::chrono::seconds(5)));
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, ALibraryGoneForGoodFailsAfterFourTries) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  services_.drop_library(true);
  open();
  sign_in_offline();
  call("launch_profile", {{"profileId", "survival"}});
  wait_for("launch:failed", 0);
  auto failed = launch_events(0).back();
  EXPECT_EQ(failed["event"], "launch:failed");
  EXPECT_EQ(failed["error"].get<std::string>().rfind("Couldn't download fakelib-1.0.jar: ", 0), 0u) << failed;
  EXPECT_EQ(services_.hits("/libraries/" + services_.library_path()), 4u);
  const auto library_folder = (game_folder() / "libraries" / services_.library_path()).parent_path();
  std::error_code no_folder;  // made by the first write, which a failed answer never reaches
  for (const auto& entry : fs::directory_iterator(library_folder, no_folder))
    EXPECT_FALSE(platform::is_temporary_name(entry.path().filename().string())) << entry.path();
  EXPECT_EQ(session_->finish(), 0);
  EXPECT_NE(session_->error_text().find("launch of survival failed: Couldn't download fakelib-1.0.jar"),
            std::string::npos);
}

TEST_F(HeadlessLaunch, ProfileFilesAreScannedAndMovedToTheTrash) {
  const fs::path data = home_.data_home() / "Hearthlode" / ".launcher";
  fs::create_directories(data);
  std::ofstream(data / "installed.json") << R"({"gone":{"version":"Vanilla 1.20.1","installedAt":5},)"
                                         << R"("kept":{"version":"Fabric 1.20.1","installedAt":6}})";
  fs::create_directories(instance("gone") / "saves" / "World");
  std::ofstream(instance("gone") / "saves" / "World" / "level.dat") << "level";
  open();
  EXPECT_EQ(call("profile_files", {{"profileId", "gone"}})["value"],
            json({{"exists", true}, {"bytes", 5}, {"worlds", {"World"}}}));
  EXPECT_EQ(call("profile_files", {{"profileId", "a.b"}})["error"], "Unknown profile");
  EXPECT_EQ(call("delete_profile_files", {{"profileId", "gone"}})["value"],
            json({{"kept", {{"version", "Fabric 1.20.1"}, {"installedAt", 6}}}}));
  EXPECT_FALSE(fs::exists(instance("gone")));
  EXPECT_TRUE(fs::exists(home_.data_home() / "Trash" / "files" / "gone" / "saves" / "World" / "level.dat"));
  EXPECT_EQ(call("list_installed")["value"], json({{"kept", {{"version", "Fabric 1.20.1"}, {"installedAt", 6}}}}));
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, AFabricCatalogProfileGetsItsModsFromAllowedAddressesOnly) {
  const std::string rel = "relative mod", abs = "absolute mod";
  services_.add_file("/api/mods/rel.jar", rel);
  services_.add_file("/api/mods/abs.jar", abs);
  auto mod = [](const std::string& name, const std::string& url, const std::string& body) {
    return json{{"fileName", name}, {"url", url}, {"sha1", platform::sha1_hex(body)}, {"size", body.size()}};
  };
  services_.set_api("/api/profiles/modded/files",
                    test::Reply::json(200, {{"mods", {mod("rel.jar", "/api/mods/rel.jar", rel),
                                                      mod("abs.jar", services_.url("/api/mods/abs.jar"), abs)}}}));
  services_.set_api("/api/profiles/plain-http/files",
                    test::Reply::json(200, {{"mods", {mod("x.jar", "http://edge.forgecdn.net/x.jar", "x")}}}));
  services_.set_profiles(json::array({profile("modded", "Fabric"), profile("plain-http", "Fabric")}));
  open();
  sign_in_offline();

  call("launch_profile", {{"profileId", "plain-http"}});
  const std::size_t refused = wait_for("launch:failed", 0);
  EXPECT_EQ(launch_events(0).back()["error"], "Refusing to download a mod from edge.forgecdn.net");

  call("launch_profile", {{"profileId", "modded"}});
  wait_for("launch:done", refused);
  auto events = launch_events(refused);
  EXPECT_EQ(steps(events), (std::vector<std::string>{"1 Signing in", "3 Reading version info", "5 Checking mods",
                                                     "6 Planning downloads", "9 Checking files",
                                                     "97 Starting Minecraft", "100 Minecraft is running"}));
  EXPECT_EQ(platform::read_file_bytes(instance("modded") / "mods" / "rel.jar"), rel);
  EXPECT_EQ(platform::read_file_bytes(instance("modded") / "mods" / "abs.jar"), abs);
  // With each name the digest of what the launch placed: a later prune
  // removes a file only while it still holds these bytes.
  EXPECT_EQ(platform::read_file_bytes(instance("modded") / ".launcher" / "mods.json"),
            "[\n  {\n    \"fileName\": \"rel.jar\",\n    \"sha1\": \"" + platform::sha1_hex(rel) +
                "\"\n  },\n  {\n    \"fileName\": \"abs.jar\",\n    \"sha1\": \"" + platform::sha1_hex(abs) +
                "\"\n  }\n]");
  EXPECT_EQ(call("list_installed")["value"]["modded"]["version"], "Fabric 1.20.1");
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

// The profile's folder is named by the catalog: a link found in its place
// fails the launch before a mod, a record or the game is put through it.
TEST_F(HeadlessLaunch, ALinkInPlaceOfTheProfilesFolderIsNotWrittenThrough) {
  const std::string rel = "relative mod";
  services_.add_file("/api/mods/rel.jar", rel);
  services_.set_api("/api/profiles/modded/files",
                    test::Reply::json(200, {{"mods", {{{"fileName", "rel.jar"}, {"url", "/api/mods/rel.jar"},
                                                       {"sha1", platform::sha1_hex(rel)}, {"size", rel.size()}}}}}));
  services_.set_profiles(json::array({profile("modded", "Fabric")}));
  const TempDir elsewhere;
  fs::create_directories(instance("modded").parent_path());
  fs::create_directory_symlink(elsewhere.path(), instance("modded"));
  open();
  sign_in_offline();

  call("launch_profile", {{"profileId", "modded"}});
  const std::size_t failed = wait_for("launch:failed", 0);
  EXPECT_TRUE(launch_events(0).back()["error"].get<std::string>().starts_with(
      "Couldn't open the folder " + instance("modded").string()))
      << launch_events(0).back();
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  fs::remove(instance("modded"));
  call("launch_profile", {{"profileId", "modded"}});
  wait_for("launch:done", failed);
  EXPECT_EQ(platform::read_file_bytes(instance("modded") / "mods" / "rel.jar"), rel);
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

// A link in place of the profile's logs folder: the launch fails before the
// game starts, and neither the game's log nor its crash folder is made
// where the link leads.
TEST_F(HeadlessLaunch, ALinkInPlaceOfTheLogsFolderIsNotWrittenThrough) {
  services_.set_api("/api/profiles/modded/files", test::Reply::json(200, {{"mods", json::array()}}));
  services_.set_profiles(json::array({profile("modded", "Fabric")}));
  const TempDir elsewhere;
  fs::create_directories(instance("modded"));
  fs::create_directory_symlink(elsewhere.path(), instance("modded") / "logs");
  open();
  sign_in_offline();

  call("launch_profile", {{"profileId", "modded"}});
  wait_for("launch:failed", 0);
  EXPECT_TRUE(launch_events(0).back()["error"].get<std::string>().starts_with(
      "Couldn't open the folder " + (instance("modded") / "logs").string()))
      << launch_events(0).back();
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(fs::is_symlink(instance("modded") / "logs"));
  EXPECT_EQ(session_->finish(), 0);
}

// The assets were revised since the last launch: the index the resolved
// version names is the one planned, not the one its cached document named.
TEST_F(HeadlessLaunch, AnAssetIndexRevisedSinceTheLastLaunchIsTheOnePlanned) {
  const std::size_t exited = play_vanilla_once("survival");

  const std::string body = "a sound added since";
  const std::string hash = platform::sha1_hex(body);
  services_.add_asset_object("minecraft/sounds/added.ogg", body);
  fs::remove(instance("survival") / "quit");
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", exited);
  EXPECT_EQ(services_.hits("/resources/" + hash.substr(0, 2) + "/" + hash), 1u);
  EXPECT_TRUE(fs::exists(game_folder() / "assets/objects" / hash.substr(0, 2) / hash));
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

// The asset index is read while the version manifest is awaited, but what
// is on disk is looked at only once the version is known: an object gone
// in the meantime is fetched again.
TEST_F(HeadlessLaunch, AnObjectGoneWhileTheVersionIsResolvedIsFetchedAgain) {
  const std::size_t exited = play_vanilla_once("survival");

  fs::path object;
  for (const auto& entry : fs::recursive_directory_iterator(game_folder() / "assets" / "objects"))
    if (entry.is_regular_file()) object = entry.path();
  ASSERT_FALSE(object.empty());
  const std::string served = "/resources/" + object.parent_path().filename().string() + "/" + object.filename().string();
  ASSERT_EQ(services_.hits(served), 1u);
  constexpr const char* kManifest = "/mc/game/version_manifest_v2.json";
  services_.slow_down(kManifest, std::chrono::milliseconds(1500));
  fs::remove(instance("survival") / "quit");
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  ASSERT_TRUE(eventually([&] { return services_.hits(kManifest) == 2u; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the cached index is read by now
  fs::remove(object);
  wait_for("launch:done", exited);
  EXPECT_EQ(services_.hits(served), 2u);
  EXPECT_TRUE(fs::exists(object));
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

// The backend's token reaches the game, but not the command line every
// local user can read, where its Java takes an argument file (9 and later).
// An older Java takes no such file: the token stays on its command line.
TEST_F(HeadlessLaunch, APasswordAccountPlaysThroughTheAuthenticationAgent) {
  const std::string agent = services_.agent_jar();
  services_.add_file("/agents/fake-agent.jar", agent);
  services_.set_online_mode({{"agents",
                              {{"legacy",
                                {{"file", "fake-agent.jar"},
                                 {"url", "/agents/fake-agent.jar"},
                                 {"sha1", platform::sha1_hex(agent)},
                                 {"size", agent.size()}}}}}});
  services_.server().route("POST", "/api/auth/login",
                           test::Reply::json(200, {{"username", "Alex"},
                                                   {"uuid", "0f5a2d6e-1111-2222-3333-444455556666"},
                                                   {"token", "server-token-1"}}));
  services_.set_api("/api/auth/session",
                    test::Reply::json(200, {{"username", "Alex"}, {"uuid", "0f5a2d6e-1111-2222-3333-444455556666"}}));
  services_.set_profiles(json::array({profile("online", "Vanilla")}));
  open();
  ASSERT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
  auto signed_in = call("login_password", {{"username", "Alex"}, {"password", "pw"}, {"remember", false}});
  ASSERT_EQ(signed_in["ok"], true) << signed_in;

  struct Case {
    const char* name;
    // The player's own Java: the folder it is in, and the version its
    // release file gives (none: no release file). No folder: the managed runtime.
    const char* own_java;
    std::optional<std::string> own_java_version;
    bool token_on_command_line;
  };
  const Case cases[] = {
      {"the managed runtime, a Java 17", nullptr, std::nullopt, false},
      {"the player's own Java 8", "old java", "1.8.0_412", true},
      {"a wrapper with no release file, of the machine's Java 17", "wrapper", std::nullopt, false},
  };
  std::size_t from = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.own_java) {
      const auto home = home_.root() / c.own_java;
      fs::create_directories(home / "bin");
      std::ofstream(home / "bin" / "java") << "#!/bin/sh\nexec /usr/bin/java \"$@\"\n";
      fs::permissions(home / "bin" / "java", fs::perms::owner_all);
      if (c.own_java_version) std::ofstream(home / "release") << "JAVA_VERSION=\"" << *c.own_java_version << "\"\n";
      auto settings = call("get_settings")["value"];
      settings["javaPath"] = (home / "bin" / "java").string();
      ASSERT_EQ(call("save_settings", {{"settings", settings}})["ok"], true);
    }
    fs::remove(instance("online") / "quit");
    call("launch_profile", {{"profileId", "online"}});
    const std::size_t done = wait_for("launch:done", from);
    const auto started = log_lines(instance("online") / "logs" / "launcher-output.log");
    auto cmdline = std::find_if(started.begin(), started.end(),
                                [](const std::string& line) { return line.starts_with("cmdline="); });
    ASSERT_NE(cmdline, started.end());
    const auto at = cmdline->find(" @");
    const auto told = steps(launch_events(from));
    EXPECT_EQ(std::count(told.begin(), told.end(), "97 " + std::string(launch::kTokenInSight)),
              c.token_on_command_line ? 1 : 0)
        << testing::PrintToString(told);
    // The fake game shows the token's place on its command line as
    // <accessToken>.
    if (c.token_on_command_line) {
      EXPECT_NE(cmdline->find(" <accessToken> "), std::string::npos) << *cmdline;
      EXPECT_EQ(at, std::string::npos) << *cmdline;
    } else {
      EXPECT_EQ(cmdline->find("<accessToken>"), std::string::npos) << *cmdline;
      ASSERT_NE(at, std::string::npos) << *cmdline;
      // Read by the time the game counts as running, and gone with its folder.
      const fs::path file = cmdline->substr(at + 2, cmdline->find(' ', at + 2) - at - 2);
      EXPECT_EQ(file.filename(), "args");
      EXPECT_FALSE(fs::exists(file)) << file;
      EXPECT_FALSE(fs::exists(file.parent_path())) << file;
    }
    // Told to quit, the game ends after printing what it was started with; a
    // kill could come before the JVM printed anything.
    tell_game("online", "quit");
    from = wait_for("game:exited", done);
    const auto log = log_lines(instance("online") / "logs" / "launcher-output.log");
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("agent=loaded " + services_.url())) << testing::PrintToString(log);
    // The game has the token; the launcher's copy of its output (which the
    // game prints it in, as games of the 1.7 to 1.12 era do) never holds it.
    EXPECT_TRUE(has("accessTokenSha1=" + platform::sha1_hex("server-token-1")));
    for (const auto& line : log) EXPECT_EQ(line.find("server-token-1"), std::string::npos) << line;
    EXPECT_TRUE(has("arg=mojang"));
    EXPECT_TRUE(has("arg=Alex"));
  }
  EXPECT_EQ(platform::read_file_bytes(game_folder() / "agents" / "fake-agent.jar"), agent);
  EXPECT_EQ(session_->finish(), 0);
}

}  // namespace
}  // namespace launcher::test
