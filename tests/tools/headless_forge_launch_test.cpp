// A Forge profile end to end: the headless harness resolves the build from
// the promotions and maven metadata, reads an installer built at test time,
// runs its client-side processors (small Java programs) once, and plays from
// the loader's jar, all against fake services on loopback.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/whole_file.h"
#include "support/java_tools.h"
#include "support/zip_builder.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

json maven_library(const std::string& name, const std::string& path, const std::string& body, const std::string& url) {
  return {{"name", name},
          {"downloads", {{"artifact", {{"path", path}, {"url", url}, {"sha1", platform::sha1_hex(body)}, {"size", body.size()}}}}}};
}

constexpr const char* kForgeId = "1.20.1-forge-47.2.0";
const std::string kUniversalPath = "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar";

// Two client steps of the processor, each declaring its output's SHA-1.
json copy_steps() {
  json steps = json::array();
  for (const std::string output : {"patched.jar", "second.jar"})
    steps.push_back({{"jar", "com.example:proc:1.0"},
                     {"classpath", {"com.example:helper:1.0"}},
                     {"args", {"--copy", "{BINPATCH}", "{ROOT}/libraries/out/" + output}},
                     {"outputs", {{"{ROOT}/libraries/out/" + output, "{PATCHED_SHA}"}}}});
  return steps;
}

// A Forge installer of the current form for one 1.20.1 build: the processor
// jar it carries under maven/, the helper library the processor needs
// fetched from Forge's maven, a server-side step that would fail if it ran,
// then the given client steps. Served with the promotions (47.2.0
// recommended) and the maven metadata; answers the installer's path.
std::string serve_forge(FakeGameServices& services, const ProcessorJars& jars, const std::string& build,
                        json client_steps) {
  const std::string files = FakeGameServices::kForgeFiles, maven = FakeGameServices::kForgeMaven;
  const std::string version = std::string(FakeGameServices::kGameVersion) + "-" + build;
  const std::string universal = build_zip({{"forge.txt", "the loader"}});
  json processors = {{{"jar", "com.example:proc:1.0"}, {"sides", {"server"}}, {"args", {"--fail-out"}}}};
  processors.insert(processors.end(), client_steps.begin(), client_steps.end());
  const json profile = {
      {"json", "/version.json"},
      {"libraries",
       {maven_library("com.example:proc:1.0", "com/example/proc/1.0/proc-1.0.jar", jars.processor, ""),
        maven_library("com.example:helper:1.0", "com/example/helper/1.0/helper-1.0.jar", jars.helper,
                      services.url(maven) + "/com/example/helper/1.0/helper-1.0.jar")}},
      {"data",
       {{"BINPATCH", {{"client", "/data/client.lzma"}, {"server", "/data/server.lzma"}}},
        {"PATCHED_SHA", {{"client", "'" + platform::sha1_hex("helped:patches") + "'"}, {"server", "''"}}}}},
      {"processors", processors}};
  const std::string universal_path = "net/minecraftforge/forge/" + version + "/forge-" + version + "-universal.jar";
  const json document = {{"id", std::string(FakeGameServices::kGameVersion) + "-forge-" + build},
                         {"inheritsFrom", FakeGameServices::kGameVersion},
                         {"mainClass", "FakeGame"},
                         {"libraries", {maven_library("net.minecraftforge:forge:" + version + ":universal",
                                                      universal_path, universal, "")}}};
  const std::string installer = build_zip({{"install_profile.json", profile.dump()},
                                                 {"version.json", document.dump()},
                                                 {"data/client.lzma", "patches"},
                                                 {"data/server.lzma", "server patches"},
                                                 {"maven/com/example/proc/1.0/proc-1.0.jar", jars.processor},
                                                 {"maven/" + universal_path, universal}});

  const std::string path = maven + "/net/minecraftforge/forge/" + version + "/forge-" + version + "-installer.jar";
  services.add_file(path, installer);
  services.add_file(path + ".sha1", platform::sha1_hex(installer) + "  forge-" + version + "-installer.jar\n");
  services.add_file(maven + "/com/example/helper/1.0/helper-1.0.jar", jars.helper);
  services.add_file(files + "/net/minecraftforge/forge/promotions_slim.json",
                    json{{"promos", {{"1.20.1-latest", "47.3.0"}, {"1.20.1-recommended", "47.2.0"}}}}.dump());
  services.add_file(maven + "/net/minecraftforge/forge/maven-metadata.xml",
                    "<metadata><versioning><versions><version>1.20.1-47.2.0</version><version>1.20.1-47.2.1"
                    "</version><version>1.20.1-47.3.0</version></versions></versioning></metadata>");
  return path;
}

TEST_F(HeadlessLaunch, AForgeProfileSetsItselfUpOnceAndPlaysFromTheLoaderJar) {
  const ProcessorJars* jars = processor_jars();
  ASSERT_NE(jars, nullptr);
  const std::string installer_path = serve_forge(services_, *jars, "47.2.0", copy_steps());
  services_.set_api("/api/profiles/forged/files", Reply::json(200, {{"mods", json::array()}}));
  services_.set_profiles(json::array({profile("forged", "Forge")}));
  open();
  sign_in_offline();

  call("launch_profile", {{"profileId", "forged"}});
  const std::size_t done = wait_for("launch:done", 0);
  EXPECT_EQ(steps(launch_events(0)),
            (std::vector<std::string>{"1 Signing in", "3 Reading version info", "5 Checking mods",
                                      "6 Planning downloads", "9 Checking files", "96 Setting up Forge, once",
                                      "96 Setting up Forge: step 1 of 2", "96 Setting up Forge: step 2 of 2",
                                      "97 Starting Minecraft", "100 Minecraft is running"}))
      << "the server-side step is dropped: it would have failed";
  const fs::path libraries = game_folder() / "libraries";
  EXPECT_EQ(platform::read_file_bytes(libraries / "out" / "patched.jar"), "helped:patches");
  EXPECT_EQ(platform::read_file_bytes(libraries / "out" / "second.jar"), "helped:patches");
  const fs::path client_jar = game_folder() / "versions" / "1.20.1" / "1.20.1.jar";
  const fs::path loader_jar = game_folder() / "versions" / kForgeId / (std::string(kForgeId) + ".jar");
  EXPECT_EQ(platform::read_file_bytes(loader_jar), platform::read_file_bytes(client_jar));
  EXPECT_EQ(services_.hits(std::string(FakeGameServices::kForgeMaven) + "/com/example/helper/1.0/helper-1.0.jar"), 1u);
  EXPECT_EQ(call("list_installed")["value"]["forged"]["version"], "Forge 1.20.1");

  // The game ran from the loader jar with the loader's libraries; neither
  // the client jar nor the processors' libraries are on its class path.
  const auto log = log_lines(instance("forged") / "logs" / "launcher-output.log");
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(has("library=loaded"));
  EXPECT_TRUE(has(std::string("arg=") + kForgeId));
  std::string classpath;
  for (const auto& line : log)
    if (line.starts_with("classpath=")) classpath = line.substr(10);
  EXPECT_NE(classpath.find(loader_jar.string()), std::string::npos) << classpath;
  EXPECT_NE(classpath.find((libraries / kUniversalPath).string()), std::string::npos) << classpath;
  EXPECT_EQ(classpath.find(client_jar.string()), std::string::npos) << classpath;
  EXPECT_EQ(classpath.find("helper-1.0.jar"), std::string::npos) << classpath;
  EXPECT_TRUE(fs::exists(game_folder() / "natives" / kForgeId / "libfake.so"));

  EXPECT_EQ(call("stop_game")["value"], true);
  const std::size_t exited = wait_for("game:exited", done);

  // Set up already: the outputs match, so no processor runs again, and the
  // installer is not fetched again.
  call("launch_profile", {{"profileId", "forged"}});
  wait_for("launch:done", exited);
  EXPECT_EQ(steps(launch_events(exited)),
            (std::vector<std::string>{"1 Signing in", "3 Reading version info", "5 Checking mods",
                                      "6 Planning downloads", "9 Checking files", "97 Starting Minecraft",
                                      "100 Minecraft is running"}));
  EXPECT_EQ(services_.hits(installer_path), 1u);
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

TEST_F(HeadlessLaunch, CancellingDuringTheForgeSetupStopsItsProcessor) {
  const ProcessorJars* jars = processor_jars();
  ASSERT_NE(jars, nullptr);
  const fs::path pid_file = home_.data_home() / "processor.pid";
  serve_forge(services_, *jars, "47.2.1",
              json::array({{{"jar", "com.example:proc:1.0"}, {"args", {"--hang", pid_file.string()}}}}));
  services_.set_api("/api/profiles/hung/files", Reply::json(200, {{"mods", json::array()}}));
  json hung = profile("hung", "Forge");
  hung["loaderVersion"] = "47.2.1";
  services_.set_profiles(json::array({hung}));
  open();
  sign_in_offline();

  call("launch_profile", {{"profileId", "hung"}});
  ASSERT_NO_FATAL_FAILURE(
      wait_for_progress([](const json& p) { return p["detail"] == "Setting up Forge: step 1 of 1"; }));
  std::string pid;
  for (int look = 0; look < 300 && pid.empty(); ++look) {
    pid = platform::read_file_bytes(pid_file).value_or("");
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(pid.empty()) << "the processor never started";
  EXPECT_EQ(call("cancel_launch")["value"], nullptr);
  wait_for("launch:cancelled", 0);
  for (const auto& e : launch_events(0)) EXPECT_NE(e["event"], "launch:failed") << e;
  EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the processor still runs";
  EXPECT_EQ(session_->finish(), 0);
}

// A processor that ends at once but leaves behind a sleeper holding its
// outputs (one that shrugs off SIGTERM): its step ends with the processor,
// and the sleeper with it.
TEST_F(HeadlessLaunch, AProcessorsExitEndsItsStepAndWhatItLeftBehind) {
  const ProcessorJars* jars = processor_jars();
  ASSERT_NE(jars, nullptr);
  const fs::path pid_file = home_.data_home() / "sleeper.pid";
  serve_forge(services_, *jars, "47.2.1",
              json::array({{{"jar", "com.example:proc:1.0"}, {"args", {"--leave-child", pid_file.string()}}}}));
  services_.set_api("/api/profiles/left/files", Reply::json(200, {{"mods", json::array()}}));
  json left = profile("left", "Forge");
  left["loaderVersion"] = "47.2.1";
  services_.set_profiles(json::array({left}));
  open();
  sign_in_offline();

  call("launch_profile", {{"profileId", "left"}});
  ASSERT_TRUE(session_->event_index("launch:done", 0, std::chrono::seconds(45)))
      << "the setup step waited for the sleeper";
  for (const auto& e : launch_events(0)) EXPECT_NE(e["event"], "launch:failed") << e;
  const std::string pid = platform::read_file_bytes(pid_file).value_or("");
  ASSERT_FALSE(pid.empty()) << "the processor never ran";
  // Dead once it is gone or only waits to be reaped by whoever took it over.
  const auto dead = [&] {
    const auto stat = platform::read_file_bytes("/proc/" + pid + "/stat");
    return !stat || stat->find(") Z ") != std::string::npos;
  };
  for (int look = 0; look < 300 && !dead(); ++look) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(dead()) << "the sleeper outlived its processor";
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

}  // namespace
}  // namespace launcher::test
