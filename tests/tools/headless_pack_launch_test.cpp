// Launches that must not be steered by what a pack, a loader or a folder
// name says: the headless harness against the fake game services.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/whole_file.h"
#include "support/file_tree.h"
#include "support/zip_builder.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

json local_mod(const std::string& file_name, const std::string& sha1) {
  return {{"id", sha1.substr(0, 12)}, {"name", file_name}, {"fileName", file_name}, {"source", "local"},
          {"sha1", sha1},           {"size", 1}};
}

json fabric_pack(const std::string& name, json mods) {
  return {{"name", name}, {"gameVersion", FakeGameServices::kGameVersion}, {"loader", "Fabric"}, {"mods", std::move(mods)}};
}

class HeadlessPackLaunch : public HeadlessLaunch {
 protected:
  fs::path pack_files() const { return home_.data_home() / "Hearthlode" / ".launcher" / "pack-files"; }

  // A jar kept in the pack-files folder as the add-files command keeps it.
  std::string store_jar(const std::string& marker) {
    const std::string jar = build_zip({{"marker.txt", marker}});
    const std::string sha1 = platform::sha1_hex(jar);
    write_file(pack_files() / (sha1 + ".jar"), jar);
    return sha1;
  }

  std::string save_pack(const json& pack) {
    auto saved = call("pack_save", {{"pack", pack}});
    EXPECT_EQ(saved["ok"], true) << saved;
    return saved["value"].value("id", "");
  }

  // Signs in with a password account whose friends share these packs, and
  // waits until the launcher holds them.
  void sign_in_with_shared_packs(const json& shared) {
    services_.server().route("POST", "/api/auth/login",
                             Reply::json(200, {{"username", "Alex"}, {"uuid", "0f5a2d6e-1111-2222-3333-444455556666"},
                                               {"token", "tok"}}));
    services_.set_api("/api/auth/session",
                      Reply::json(200, {{"username", "Alex"}, {"uuid", "0f5a2d6e-1111-2222-3333-444455556666"}}));
    services_.set_api("/api/packs", Reply::json(200, {{"shared", shared}}));
    services_.server().websocket("/api/ws", {.on_message = [](const std::string& text) {
                                               if (text.find("\"hello\"") == std::string::npos)
                                                 return std::vector<std::string>{};
                                               return std::vector<std::string>{
                                                   json({{"type", "welcome"},
                                                         {"friends", json::array()},
                                                         {"incoming", json::array()}})
                                                       .dump()};
                                             }});
    open();
    ASSERT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
    auto signed_in = call("login_password", {{"username", "Alex"}, {"password", "pw"}, {"remember", false}});
    ASSERT_EQ(signed_in["ok"], true) << signed_in;
    ASSERT_TRUE(session_->event_line("packs:changed"));
  }

  std::string failure_of_launch(const std::string& id) {
    const std::size_t from = session_->lines().size();
    EXPECT_EQ(call("launch_profile", {{"profileId", id}})["value"], nullptr);
    wait_for("launch:failed", from);
    auto events = launch_events(from);
    return events.empty() ? "" : events.back().value("error", "");
  }
};

// The card is read when Play is pressed; a save while the launch is still
// reading version documents must not change which mods that launch places.
TEST_F(HeadlessPackLaunch, APackLaunchesAsItWasWhenPlayWasPressed) {
  const std::string first = store_jar("first"), second = store_jar("second");
  services_.slow_down("/fabric/", std::chrono::milliseconds(1500));
  open();
  sign_in_offline();
  json pack = fabric_pack("Mine", json::array({local_mod("first.jar", first)}));
  const std::string id = save_pack(pack);
  ASSERT_FALSE(id.empty());

  EXPECT_EQ(call("launch_profile", {{"profileId", id}})["value"], nullptr);
  pack["id"] = id;
  pack["mods"] = json::array({local_mod("second.jar", second)});
  save_pack(pack);
  const std::size_t done = wait_for("launch:done", 0);
  EXPECT_EQ(platform::read_file_bytes(instance(id) / "mods" / "first.jar"),
            platform::read_file_bytes(pack_files() / (first + ".jar")));
  EXPECT_FALSE(fs::exists(instance(id) / "mods" / "second.jar"));
  EXPECT_EQ(platform::read_file_bytes(instance(id) / ".launcher" / "mods.json"),
            "[\n  {\n    \"fileName\": \"first.jar\",\n    \"sha1\": \"" + first + "\"\n  }\n]");
  EXPECT_EQ(call("stop_game")["value"], true);
  wait_for("game:exited", done);
  EXPECT_EQ(session_->finish(), 0);
}

// The player links the instance's mods to a folder of theirs that already
// holds a jar of the very bytes the pack lists. Launching finds it in place
// and so never records it: once the pack drops the mod, the next launch
// leaves the player's jar where it is.
TEST_F(HeadlessPackLaunch, AJarFoundInALinkedModsFolderOutlivesThePacksDroppingIt) {
  const std::string kept = store_jar("kept"), theirs = store_jar("theirs");
  const fs::path shared = home_.root() / "shared-mods";
  write_file(shared / "theirs.jar", *platform::read_file_bytes(pack_files() / (theirs + ".jar")));
  open();
  sign_in_offline();
  json pack = fabric_pack("Linked", json::array({local_mod("theirs.jar", theirs), local_mod("kept.jar", kept)}));
  const std::string id = save_pack(pack);
  ASSERT_FALSE(id.empty());
  fs::create_directories(instance(id));
  fs::create_directory_symlink(shared, instance(id) / "mods");

  std::size_t from = 0;
  for (bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "after the pack dropped it" : "while the pack lists it");
    if (dropped) {
      pack["id"] = id;
      pack["mods"] = json::array({local_mod("kept.jar", kept)});
      save_pack(pack);
    }
    EXPECT_EQ(call("launch_profile", {{"profileId", id}})["value"], nullptr);
    from = wait_for("launch:done", from);
    EXPECT_EQ(call("stop_game")["value"], true);
    from = wait_for("game:exited", from);
    EXPECT_EQ(platform::read_file_bytes(shared / "theirs.jar"),
              platform::read_file_bytes(pack_files() / (theirs + ".jar")));
    EXPECT_EQ(platform::read_file_bytes(instance(id) / ".launcher" / "mods.json"),
              "[\n  {\n    \"fileName\": \"kept.jar\",\n    \"sha1\": \"" + kept + "\"\n  }\n]");
  }
  EXPECT_EQ(session_->finish(), 0);
}

// A local mod's copy is found by its digest in the pack-files folder: a
// digest that is a path reads nothing from anywhere else.
TEST_F(HeadlessPackLaunch, AnOwnPacksLocalModIsTakenOnlyByItsDigest) {
  write_file(home_.data_home() / "x" / "secret.jar", build_zip({{"secret.txt", "secret"}}));
  open();
  sign_in_offline();
  for (const std::string& sha1 : {std::string("../../x/secret"), (home_.data_home() / "x" / "secret").string(),
                                  std::string(40, 'A')}) {
    SCOPED_TRACE(sha1);
    const std::string id = save_pack(fabric_pack("Sneaky", json::array({local_mod("secret.jar", sha1)})));
    EXPECT_EQ(failure_of_launch(id), "secret.jar has no stored copy; remove it from the modpack and add it again");
    EXPECT_FALSE(fs::exists(instance(id) / "mods" / "secret.jar"));
  }
  EXPECT_EQ(session_->finish(), 0);
}

// A friend's local jar was never on this machine; what the friend wrote as
// its digest must not pick a file from it either.
TEST_F(HeadlessPackLaunch, ASharedPacksLocalModsAreRefused) {
  write_file(home_.data_home() / "x" / "secret.jar", build_zip({{"secret.txt", "secret"}}));
  const std::string stored = store_jar("a jar the player added once");
  json shared = fabric_pack("Friendly", json::array({local_mod("secret.jar", "../../x/secret")}));
  shared["id"] = "p-000000000001";
  shared["owner"] = "u-bo";
  json honest = fabric_pack("Honest", json::array({local_mod("kept.jar", stored)}));
  honest["id"] = "p-000000000002";
  honest["owner"] = "u-bo";
  sign_in_with_shared_packs({shared, honest});

  const std::string refusal = " was added to this modpack from its owner's computer, and a shared modpack can't "
                              "bring such mods along";
  EXPECT_EQ(failure_of_launch("p-000000000001"), "secret.jar" + refusal);
  EXPECT_FALSE(fs::exists(instance("p-000000000001") / "mods" / "secret.jar"));
  // Even a digest that names a jar in the pack-files folder: it is the
  // player's own copy of something, not the friend's jar.
  EXPECT_EQ(failure_of_launch("p-000000000002"), "kept.jar" + refusal);
  EXPECT_FALSE(fs::exists(instance("p-000000000002") / "mods" / "kept.jar"));
  EXPECT_EQ(session_->finish(), 0);
}

// A friend's pack may name the backend for the companion mod alone: any
// other file there (a skin anyone uploaded) dressed up as a companion address
// is refused before it is fetched, and never lands among the mods. The same
// check stands behind accepting a friend's invitation, which launches the
// friend's pack by its id through this pipeline.
TEST_F(HeadlessPackLaunch, ASharedPacksBackendFilesOutsideTheCompanionFolderAreRefused) {
  const std::string jar = build_zip({{"fabric.mod.json", R"({"id":"uploaded"})"}});
  services_.add_file("/textures/abc", jar);
  const std::string base = services_.url();
  const std::vector<std::string> addresses = {
      base + "/textures/abc?/companion/",
      base + "/textures/abc#/companion/",
      base + "/companion/../textures/abc",
      base + "/companion/%2e%2e/textures/abc",
  };
  json shared = json::array();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    json pack = fabric_pack("Friendly", json::array({{{"id", "m1"},
                                                      {"name", "Cool"},
                                                      {"fileName", "cool-mod.jar"},
                                                      {"source", "modrinth"},
                                                      {"url", addresses[i]},
                                                      {"sha1", platform::sha1_hex(jar)},
                                                      {"size", jar.size()}}}));
    pack["id"] = fmt::format("p-00000000000{}", i);
    pack["owner"] = "u-bo";
    shared.push_back(pack);
  }
  sign_in_with_shared_packs(shared);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::string id = shared[i]["id"];
    EXPECT_EQ(failure_of_launch(id), "cool-mod.jar doesn't come from Modrinth or CurseForge") << addresses[i];
    EXPECT_FALSE(fs::exists(instance(id) / "mods" / "cool-mod.jar")) << addresses[i];
  }
  EXPECT_EQ(services_.hits("/textures/abc"), 0u);
  EXPECT_EQ(session_->finish(), 0);
}

// The loader profile's id names the natives folder and reaches the game's
// command line: one that climbs out of the game folder is refused before
// any folder is made.
TEST_F(HeadlessPackLaunch, ALoaderProfileIdThatIsNoPlainNameMakesNoFolder) {
  const std::string profile_path = std::string("/fabric/v2/versions/loader/") + FakeGameServices::kGameVersion + "/" +
                                   FakeGameServices::kFabricLoader + "/profile/json";
  const fs::path outside = home_.data_home() / "outside";
  services_.set_profiles(json::array({profile("modded", "Fabric")}));
  open();
  sign_in_offline();
  for (const std::string& id : {std::string("../../escape"), outside.string()}) {
    SCOPED_TRACE(id);
    services_.add_file(profile_path, json{{"id", id},
                                          {"inheritsFrom", FakeGameServices::kGameVersion},
                                          {"mainClass", "FakeGame"},
                                          {"libraries", json::array()}}
                                         .dump());
    EXPECT_EQ(failure_of_launch("modded"),
              "The fabric loader profile names its version " + id + ", which can't be a folder name");
  }
  EXPECT_FALSE(fs::exists(home_.data_home() / "Hearthlode" / "escape"));
  EXPECT_FALSE(fs::exists(home_.data_home() / "escape"));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(session_->finish(), 0);
}

// Java splits its class path at ":", with no way to quote it: a game folder
// whose path holds one would start a game that cannot find its classes.
TEST_F(HeadlessPackLaunch, AGameFolderWithAColonIsRefusedBeforeAnyDownload) {
  const fs::path folder = home_.data_home() / "games:old";
  fs::create_directories(folder);
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open();
  sign_in_offline();
  auto used = call("use_game_folder", {{"path", folder.string()}});
  ASSERT_EQ(used["ok"], true) << used;
  EXPECT_EQ(failure_of_launch("survival"), (folder / "libraries" / services_.library_path()).string() +
                                               " can't be on a Java class path: it holds \":\"");
  EXPECT_EQ(services_.hits("/client/client.jar"), 0u);
  EXPECT_EQ(session_->finish(), 0);
}

}  // namespace
}  // namespace launcher::test
