// The outside services of a launch on one loopback server: the game
// publisher's version manifest, version document, libraries, natives, client
// jar, logging configuration, asset index and objects, a Java runtime (a
// wrapper around the machine's Java), Fabric's loader metadata, Forge's
// files host and maven (empty until a test adds files under them), and the
// backend's catalog, mod lists and agent. The game, its library and the
// agent are small Java programs compiled once per test process from
// tests/launch/fixtures/fake_game.
//
//   FakeGameServices services;
//   HeadlessSession session({.loopback_base = services.url(),
//                            .endpoint_overrides = services.endpoint_overrides()});
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.h"
#include "support/java_tools.h"

namespace launcher::test {

struct FakeGameOptions {
  int asset_objects = 40;
  // Each object's body is just its number, so that an index of hundreds of
  // thousands of objects can be served (a flood of objects).
  bool small_assets = false;
  // Shell lines the runtime's `bin/java` runs before it hands over to the
  // machine's Java (a benchmark marks the moment the game starts).
  std::string java_prelude;
  // The JAVA_VERSION the runtime's `release` file names (the machine's Java
  // runs the game whatever it says): "1.8.0_412" makes it a Java 8.
  std::string java_version = "17.0.15";
};

class FakeGameServices {
 public:
  static constexpr const char* kGameVersion = "1.20.1";
  static constexpr const char* kFabricLoader = "0.15.0";
  static constexpr int kAssetObjects = FakeGameOptions().asset_objects;
  // Where Forge's promotions and maven live on this server.
  static constexpr const char* kForgeFiles = "/forge-files";
  static constexpr const char* kForgeMaven = "/forge-maven";

  explicit FakeGameServices(const FakeGameOptions& options = {});
  ~FakeGameServices() { server_.stop(); }  // its handler reads the maps below

  std::string url(std::string_view path = "") const { return server_.url(path); }
  nlohmann::json endpoint_overrides() const;
  FakeHttpServer& server() { return server_; }

  // The catalog's profiles and its optional online mode; offline sign-in is on.
  void set_profiles(nlohmann::json profiles);
  void set_online_mode(nlohmann::json online_mode);
  // A backend answer under /api (mod lists, companion, sign-in).
  void set_api(const std::string& path, Reply reply);
  // A file served under its path; its address is url(path).
  void add_file(const std::string& path, std::string body);

  // The natives jar served from now on, its digest and size in the version
  // document and the document's digest in the manifest to match.
  void set_natives_jar(std::string jar);

  // The asset index served from now on, whatever its text, its digest in the
  // version document and the document's digest in the manifest to match.
  void set_asset_index(std::string index);
  // The asset index revised under its id: one more object in it, served.
  void add_asset_object(const std::string& name, const std::string& body);

  // Every request answered 404 from now on: the network is gone.
  void go_offline(bool offline);
  // Files under this path prefix answer after the pause.
  void slow_down(const std::string& prefix, Millis pause);
  // The one library answering 404 for good.
  void drop_library(bool dropped);

  std::size_t hits(const std::string& path) const { return server_.hits("GET", path); }
  std::string library_path() const;
  std::string agent_jar() const;  // the agent's bytes

 private:
  Reply answer(const RecordedRequest& request);
  void publish_catalog();
  void publish_version();

  FakeHttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, Reply> api_;
  nlohmann::json catalog_;
  nlohmann::json version_;  // the game's version document
  nlohmann::json asset_objects_;  // the asset index's "objects"
  bool offline_ = false;
  bool library_dropped_ = false;
  std::map<std::string, Millis> slow_;
};

}  // namespace launcher::test
