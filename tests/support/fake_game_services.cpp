/*
 * Builds a small installable game in memory and serves it through one catch-all GET route. The
 * constructor fills a map from path to body, working from the innermost files outwards, because
 * each document quotes the SHA-1 of the ones it points to. Later changes to the natives or the
 * asset index go through publish_version, which renews the digests up to the manifest. The maps
 * and switches that answer reads on the server's thread are guarded by the mutex; the version
 * document and the asset list are not, so calls that change them must not overlap.
 */
#include "support/fake_game_services.h"

#include <fstream>

#include <gtest/gtest.h>

#include "minecraft/java/java_runtime.h"
#include "platform/child_process.h"
#include "platform/digest.h"
#include "platform/whole_file.h"
#include "support/golden.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The bytes of the three jars, all empty when compiling failed.
struct Jars {
  std::string game, library, agent;
};

// Compiled once per test process: javac takes a second or two.
const Jars& jars() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for the first.
  static const Jars built = [] {
    static TempDir dir;
    const fs::path sources = tests_folder() / "launch" / "fixtures" / "fake_game";
    const fs::path classes = dir / "classes";
    fs::create_directories(classes);
    Jars out;
    // When javac fails the empty jars are kept for the whole process, and the services still
    // start.
    if (!run_java_tool("javac", {"--release", "17", "-d", classes.string(), (sources / "FakeGame.java").string(),
                            (sources / "FakeLibrary.java").string(), (sources / "FakeAgent.java").string()}))
      return out;
    const fs::path manifest = dir / "agent.mf";
    // The temporary stream is flushed and closed at the end of this statement, so the jar tool
    // finds the whole manifest.
    std::ofstream(manifest) << "Premain-Class: FakeAgent\n";
    // With -C the class is named relative to the classes folder and lands at the jar's root, where
    // the class path looks for a class without a package.
    run_java_tool("jar", {"cf", (dir / "game.jar").string(), "-C", classes.string(), "FakeGame.class"});
    run_java_tool("jar", {"cf", (dir / "library.jar").string(), "-C", classes.string(), "FakeLibrary.class"});
    // The letters f and m fix the order of the next two arguments: the jar first, then the
    // manifest.
    run_java_tool("jar", {"cfm", (dir / "agent.jar").string(), manifest.string(), "-C", classes.string(),
                     "FakeAgent.class"});
    out.game = platform::read_file_bytes(dir / "game.jar").value_or("");
    out.library = platform::read_file_bytes(dir / "library.jar").value_or("");
    out.agent = platform::read_file_bytes(dir / "agent.jar").value_or("");
    return out;
  }();
  return built;
}

// Digest and size come from the body given here, so it must be the same text that is served under
// the url.
json artifact(const std::string& path, const std::string& body, const std::string& url) {
  return {{"path", path}, {"sha1", platform::sha1_hex(body)}, {"size", body.size()}, {"url", url}};
}

}  // namespace

FakeGameServices::FakeGameServices(const FakeGameOptions& options) {
  const auto& built = jars();
  const std::string base = server_.url();

  // Libraries: the game's library, a natives jar, and one only Windows wants.
  add_file("/libraries/" + library_path(), built.library);
  // The META-INF entry gives the version document's extract rule something to exclude.
  const std::string natives =
      build_zip({{"libfake.so", "not really a shared object"}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
  const std::string natives_path = "test/fakenatives/1.0/fakenatives-1.0-natives-linux.jar";
  add_file("/libraries/" + natives_path, natives);
  add_file("/client/client.jar", built.game);
  const std::string log_config = "<Configuration/>\n";
  add_file("/logging/client-fake.xml", log_config);

  // An alias of the member: what the loop adds here is what add_asset_object later extends.
  json& objects = asset_objects_ = json::object();
  for (int i = 0; i < options.asset_objects; ++i) {
    // Each body differs, so each object has its own hash. Object 3 is normally "asset object 3"
    // and 2003 times x, 2017 bytes; with small assets it is just "3".
    const std::string body = options.small_assets ? std::to_string(i)
                                                  : "asset object " + std::to_string(i) + std::string(2000 + i, 'x');
    const std::string hash = platform::sha1_hex(body);
    // Objects lie in a folder named by the first two digits of their hash: ab12... is served at
    // /resources/ab/ab12...
    add_file("/resources/" + hash.substr(0, 2) + "/" + hash, body);
    const std::string name = options.small_assets ? "minecraft/s/" + std::to_string(i)
                                                  : "minecraft/sounds/" + std::to_string(i) + ".ogg";
    objects[name] = {{"hash", hash}, {"size", body.size()}};
  }
  const std::string index = json{{"objects", objects}}.dump();
  add_file("/indexes/fake-index.json", index);

  // exec replaces the shell, so the process the launcher started becomes Java itself, and the
  // quoted "$@" keeps arguments with spaces whole. A prelude that is not empty must end with a
  // newline, or it would run into the exec line.
  const std::string wrapper = "#!/bin/sh\n" + options.java_prelude + "exec /usr/bin/java \"$@\"\n";
  add_file("/runtime/java", wrapper);
  const std::string release = "JAVA_VERSION=\"" + options.java_version + "\"\n";
  add_file("/runtime/release", release);
  const std::string runtime_manifest =
      json{{"files",
            {{"bin", {{"type", "directory"}}},
             {"bin/java",
              {{"type", "file"},
               {"executable", true},
               {"downloads", {{"raw", {{"sha1", platform::sha1_hex(wrapper)}, {"size", wrapper.size()}, {"url", base + "/runtime/java"}}}}}}},
             {"release",
              {{"type", "file"},
               {"downloads", {{"raw", {{"sha1", platform::sha1_hex(release)}, {"size", release.size()}, {"url", base + "/runtime/release"}}}}}}}}}}
          .dump();
  add_file("/runtime/manifest.json", runtime_manifest);
  // The last link of the runtime's chain: this index names the manifest by digest, and the
  // manifest names the wrapper and release file by theirs, so a change to either text must come
  // before both are built.
  add_file(std::string(minecraft::java::kRuntimeIndexPath),
           json{{"linux",
                 {{"java-runtime-fake",
                   {{{"manifest", {{"sha1", platform::sha1_hex(runtime_manifest)}, {"url", base + "/runtime/manifest.json"}}}}}}}}}
               .dump());

  // The ${...} parts are left for the launcher to fill in. The order of the libraries matters, as
  // set_natives_jar finds the natives at index 1. Nothing is added here for the Windows library's
  // url, so a launcher that ignored its rule would get a 404.
  version_ = {
      {"id", kGameVersion},
      {"type", "release"},
      {"mainClass", "FakeGame"},
      {"arguments",
       {{"game",
         {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
          "--assetIndex", "${assets_index_name}", "--accessToken", "${auth_access_token}", "--userType",
          "${user_type}"}},
        {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}},
      {"libraries",
       {{{"name", "test:fakelib:1.0"},
         {"downloads", {{"artifact", artifact(library_path(), built.library, base + "/libraries/" + library_path())}}}},
        {{"name", "test:fakenatives:1.0"},
         {"natives", {{"linux", "natives-linux"}}},
         {"extract", {{"exclude", {"META-INF/"}}}},
         {"downloads",
          {{"classifiers",
            {{"natives-linux", artifact(natives_path, natives, base + "/libraries/" + natives_path)}}}}}},
        {{"name", "test:windowsonly:1.0"},
         {"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
         {"downloads",
          {{"artifact", artifact("test/windowsonly/1.0/windowsonly-1.0.jar", "x", base + "/libraries/windows-only.jar")}}}}}},
      {"downloads", {{"client", {{"sha1", platform::sha1_hex(built.game)}, {"size", built.game.size()}, {"url", base + "/client/client.jar"}}}}},
      {"assetIndex", {{"id", "fake-index"}, {"sha1", platform::sha1_hex(index)}, {"url", base + "/indexes/fake-index.json"}}},
      {"javaVersion", {{"component", "java-runtime-fake"}}},
      {"logging",
       {{"client",
         {{"argument", "-Dlog4j.configurationFile=${path}"},
          {"file", {{"id", "client-fake.xml"}, {"sha1", platform::sha1_hex(log_config)}, {"size", log_config.size()}, {"url", base + "/logging/client-fake.xml"}}}}}}},
  };
  publish_version();

  // Fabric: one stable loader whose profile adds a library and names the main class.
  add_file(std::string("/fabric/v2/versions/loader/") + kGameVersion,
           json::array({{{"loader", {{"version", kFabricLoader}, {"stable", true}}}}}).dump());
  // The profile inherits from the game version, lists no libraries of its own and names the same
  // main class, so a Fabric launch still runs FakeGame.
  add_file(std::string("/fabric/v2/versions/loader/") + kGameVersion + "/" + kFabricLoader + "/profile/json",
           json{{"id", std::string("fabric-loader-") + kFabricLoader + "-" + kGameVersion},
                {"inheritsFrom", kGameVersion},
                {"mainClass", "FakeGame"},
                {"libraries", json::array()}}
               .dump());

  catalog_ = {{"name", "Fake backend"}, {"auth", {{"offline", true}, {"password", true}}}, {"profiles", json::array()}};
  // The prefix "/" matches every GET path. The route is added last, when everything it serves is
  // in place.
  server_.route_prefix("GET", "/", [this](const RecordedRequest& request) { return answer(request); });
}

// Must follow every change to version_. The document is dumped once, so that the digest in the
// manifest is that of the very text served.
void FakeGameServices::publish_version() {
  const std::string version_text = version_.dump();
  add_file("/versions/1.20.1.json", version_text);
  add_file("/mc/game/version_manifest_v2.json",
           json{{"versions",
                 {{{"id", kGameVersion}, {"url", url("/versions/1.20.1.json")}, {"sha1", platform::sha1_hex(version_text)}}}}}
               .dump());
}

// Adding a name again points it at the new body; the old object stays served under its own hash.
void FakeGameServices::add_asset_object(const std::string& name, const std::string& body) {
  const std::string hash = platform::sha1_hex(body);
  add_file("/resources/" + hash.substr(0, 2) + "/" + hash, body);
  asset_objects_[name] = {{"hash", hash}, {"size", body.size()}};
  set_asset_index(json{{"objects", asset_objects_}}.dump());
}

// Digest and size are taken before the jar is moved into the map. The path stays the same, so the
// new jar replaces the old one there.
void FakeGameServices::set_natives_jar(std::string jar) {
  json& artifact = version_["libraries"][1]["downloads"]["classifiers"]["natives-linux"];
  artifact["sha1"] = platform::sha1_hex(jar);
  artifact["size"] = jar.size();
  add_file("/libraries/" + artifact["path"].get<std::string>(), std::move(jar));
  publish_version();
}

// The list behind add_asset_object is left alone, so a later call of that method publishes an
// index built from the list and replaces the text given here.
void FakeGameServices::set_asset_index(std::string index) {
  version_["assetIndex"]["sha1"] = platform::sha1_hex(index);
  add_file("/indexes/fake-index.json", std::move(index));
  publish_version();
}

// Each address is a prefix on this server; the launcher's relative paths follow it and lead into
// the served files.
json FakeGameServices::endpoint_overrides() const {
  return {{"gameLibraries", url("/libraries")}, {"gameResources", url("/resources")}, {"fabricMeta", url("/fabric")},
          {"forgeFiles", url(kForgeFiles)},         {"forgeMaven", url(kForgeMaven)}};
}

std::string FakeGameServices::library_path() const { return "test/fakelib/1.0/fakelib-1.0.jar"; }
std::string FakeGameServices::agent_jar() const { return jars().agent; }

void FakeGameServices::set_profiles(json profiles) {
  std::lock_guard lock(mutex_);
  catalog_["profiles"] = std::move(profiles);
}

// The catalog has no onlineMode key until this is called.
void FakeGameServices::set_online_mode(json online_mode) {
  std::lock_guard lock(mutex_);
  catalog_["onlineMode"] = std::move(online_mode);
}

void FakeGameServices::set_api(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  api_[path] = std::move(reply);
}

void FakeGameServices::add_file(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(body);
}

void FakeGameServices::go_offline(bool offline) {
  std::lock_guard lock(mutex_);
  offline_ = offline;
}

// A second call with the same prefix replaces its pause; a pause of zero lifts it.
void FakeGameServices::slow_down(const std::string& prefix, Millis pause) {
  std::lock_guard lock(mutex_);
  slow_[prefix] = pause;
}

void FakeGameServices::drop_library(bool dropped) {
  std::lock_guard lock(mutex_);
  library_dropped_ = dropped;
}

// Runs on the server's thread and holds the lock throughout, so a test's change is seen either
// whole or not at all. The first match wins, and offline comes before everything, the backend
// included.
Reply FakeGameServices::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string path = request.path();
  if (offline_) return Reply::text(404, "offline");
  // Comes before the api_ lookup, so set_api cannot replace the catalog; set_profiles and
  // set_online_mode change it.
  if (path == "/api/launcher") return Reply::json(200, catalog_);
  // The full target is tried first, then the path without its query. An answer set for
  // "/api/x?page=2" serves only that query, while one set for "/api/x" serves the rest.
  if (auto api = api_.find(request.target); api != api_.end()) return api->second;
  if (auto api = api_.find(path); api != api_.end()) return api->second;
  // The file stays in the map, so drop_library(false) brings it back.
  if (library_dropped_ && path == "/libraries/" + library_path()) return Reply::text(404, "gone");
  auto file = files_.find(path);
  if (file == files_.end()) return Reply::text(404, "no such file");
  Reply reply = Reply::text(200, file->second, "application/octet-stream");
  // Only files are slowed, not backend answers. Each match overwrites the pause, and the map goes
  // through shorter prefixes first, so the longest one decides: with 1 s for "/a" and 2 s for
  // "/a/b", "/a/b/c" waits 2 s.
  for (const auto& [prefix, pause] : slow_)
    if (path.starts_with(prefix)) reply.after(pause);
  return reply;
}

}  // namespace launcher::test
