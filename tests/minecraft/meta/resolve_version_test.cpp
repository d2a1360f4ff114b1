/*
 * Resolves a game version with its mod loader, loads the asset index the result names, and checks
 * both against a local HTTP server and a temporary game folder. VersionWorld holds the shared
 * state: its constructor registers the manifest, documents and index, while resolve() and assets()
 * block until the asynchronous calls finish. Tests then inspect the returned value, the files left
 * in the game folder and the server's record of requests. Some register a route again after
 * construction to serve a different reply, and others destroy the server so that only the cached
 * files can answer.
 */
#include "minecraft/meta/resolve_version.h"

#include <gtest/gtest.h>

#include "minecraft/meta/asset_index.h"
#include "minecraft/meta/metadata_cache.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/plain_line.h"
#include "support/temp_home.h"

namespace launcher::minecraft::meta {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;
using test::Reply;

// The hash's first two characters name the object's folder, so this one entry must be planned
// under assets/objects/aa, which VersionWorld::assets checks.
const std::string kIndex = R"({"objects":{"a.ogg":{"hash":"aa11111111111111111111111111111111111111","size":3}}})";

// Takes the index URL as a parameter because the server's address is known only at run time. The
// embedded checksum is computed from kIndex, so a cached copy of the index can be recognised as
// current. The two libraries and two jvm arguments are the vanilla half of the merge that the
// Fabric test counts.
std::string game_document(const std::string& index_url) {
  return R"({"id":"1.20","type":"release","mainClass":"net.minecraft.client.main.Main",
    "arguments":{"game":["--username","${auth_player_name}"],"jvm":["-cp","${classpath}"]},
    "libraries":[{"name":"org.ow2.asm:asm:9.5","downloads":{"artifact":{"url":"https://l/asm-9.5.jar"}}},
                 {"name":"com.mojang:brigadier:1.1"}],
    "assetIndex":{"id":"5","sha1":")" + sha1_hex(kIndex) + R"(","url":")" + index_url + R"("},
    "downloads":{"client":{"url":"https://c/client.jar","sha1":"c0","size":9}},
    "javaVersion":{"component":"java-runtime-gamma","majorVersion":17}})";
}

// The unstable beta comes first on purpose: a resolve without a loader version has to pass over it
// and take 0.15.11, the only version whose profile has a route.
const std::string kFabricList = R"([{"loader":{"version":"0.16.0-beta.1","stable":false}},
  {"loader":{"version":"0.15.11","stable":true}}])";
// Overlaps the game document in one library, asm, at 9.6 instead of 9.5, and adds one jvm
// argument. It has no asset index, so a merged version must get that from the game document.
const std::string kFabricProfile = R"({"id":"fabric-loader-0.15.11-1.20","inheritsFrom":"1.20",
  "mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",
  "arguments":{"game":[],"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]},
  "libraries":[{"name":"org.ow2.asm:asm:9.6","url":"https://maven.fabricmc.net/"},
               {"name":"net.fabricmc:fabric-loader:0.15.11","url":"https://maven.fabricmc.net/"}]})";

// Members initialise in declaration order, and two depend on it: the client needs the runtime, and
// the game document needs the server's URL.
struct VersionWorld {
  runtime::Runtime rt{2};
  http::Client client{rt, http::shared_client_options()};
  // Held by pointer so that a test can destroy the server alone, while the game folder, the client
  // and the endpoint strings live on. After a reset, server must not be dereferenced again.
  std::unique_ptr<FakeHttpServer> server = std::make_unique<FakeHttpServer>();
  test::TempDir game;
  Endpoints endpoints;
  std::string game_doc = game_document(server->url("/assets/5.json"));

  VersionWorld() {
    endpoints.gameMeta = server->url();
    endpoints.fabricMeta = server->url("/fabric");
    endpoints.quiltMeta = server->url("/quilt");
    // Lists 1.20 twice, and the first entry has to win: the second points to a path without a
    // route and carries a checksum that cannot match. The third id looks like a path, to show that
    // being listed is not enough for a version to be accepted.
    nlohmann::json manifest = {{"latest", {{"release", "1.20"}}},
                               {"versions",
                                {{{"id", "1.20"}, {"url", server->url("/v/1.20.json")}, {"sha1", sha1_hex(game_doc)}},
                                 {{"id", "1.20"}, {"url", server->url("/v/wrong.json")}, {"sha1", "0"}},
                                 {{"id", "../../x"}, {"url", server->url("/v/x.json")}, {"sha1", "0"}}}}};
    server->route("GET", "/mc/game/version_manifest_v2.json", Reply::json(200, manifest));
    server->route("GET", "/v/1.20.json", Reply::text(200, game_doc));
    server->route("GET", "/fabric/v2/versions/loader/1.20", Reply::text(200, kFabricList));
    server->route("GET", "/fabric/v2/versions/loader/1.20/0.15.11/profile/json", Reply::text(200, kFabricProfile));
    server->route("GET", "/assets/5.json", Reply::text(200, kIndex));
  }

  // Leaving out loader_version hands the choice to the loader's list; giving one asks for exactly
  // that version.
  Result<ResolvedVersion> resolve(std::string version, std::string loader,
                                  std::optional<std::string> loader_version = std::nullopt) {
    return test::block_on(rt, resolve_version(client, endpoints, game.path(), std::move(version), std::move(loader),
                                              std::move(loader_version)));
  }
  // Loads the index that a version names and returns it, or passes the failure on before any of
  // the checks on the planned files run.
  Result<AssetIndex> assets(const VersionJson& version) {
    auto loaded = test::block_on(rt, load_asset_index(client, version.assetIndex, game.path()));
    if (!loaded) return fail(std::move(loaded).error());
    // The planned files view the hashes of the index handed back, not of a
    // copy left behind on the way.
    std::vector<const char*> viewed, held;
    for (const auto& folder : loaded->files)
      for (const auto& file : folder.files) viewed.push_back(file.name.data());
    for (const auto& [name, object] : loaded->index.objects) held.push_back(object.hash.data());
    // The elements are const char*, so this compares addresses and not text: names that view a
    // copied index would fail here even with identical characters.
    EXPECT_EQ(viewed, held);
    // at() throws if no folder was planned, instead of reading past the end of an empty list.
    EXPECT_EQ(loaded->files.at(0).path, (game / "assets/objects/aa").string());
    return std::move(loaded->index);
  }
};

// Keeps the order of the list, so a comparison checks the sequence of the merged libraries as well
// as which ones are there.
std::vector<std::string> library_names(const VersionJson& version) {
  std::vector<std::string> out;
  for (const auto& library : version.libraries) out.push_back(library.name);
  return out;
}

// The capital in "Vanilla" here and the lower case further down must lead to the same loader kind.
TEST(ResolveVersion, VanillaOnlineThenOfflineFromTheCaches) {
  VersionWorld world;
  auto online = world.resolve("1.20", "Vanilla");
  ASSERT_TRUE(online.has_value()) << online.error();
  EXPECT_EQ(online->kind, LoaderKind::vanilla);
  EXPECT_EQ(online->vanilla_id, "1.20");
  EXPECT_EQ(online->version.javaVersion->component, "java-runtime-gamma");
  // The file must hold the served bytes unchanged, since the manifest's checksum covers the text
  // as sent; a reformatted copy would not match at the next launch.
  EXPECT_EQ(test::read_file(world.game / "versions/1.20/1.20.json"), world.game_doc);
  EXPECT_TRUE(fs::exists(world.game / "version_manifest_v2.json"));
  auto index = world.assets(online->version);
  ASSERT_TRUE(index.has_value()) << index.error();
  EXPECT_EQ(test::read_file(world.game / "assets/indexes/5.json"), kIndex);

  // A second launch needs the manifest only: the document and the index match their checksums.
  auto again = world.resolve("1.20", "vanilla");
  ASSERT_TRUE(again.has_value());
  ASSERT_TRUE(world.assets(again->version).has_value());
  // One manifest request for each of the two resolves, but a single request for the document and
  // for the index, as the second round reads those from disk.
  EXPECT_EQ(world.server->hits("GET", "/mc/game/version_manifest_v2.json"), 2u);
  EXPECT_EQ(world.server->hits("GET", "/v/1.20.json"), 1u);
  EXPECT_EQ(world.server->hits("GET", "/assets/5.json"), 1u);

  world.server.reset();  // the network goes down
  auto offline = world.resolve("1.20", "vanilla");
  ASSERT_TRUE(offline.has_value()) << offline.error();
  // Compares the whole parsed version, so a field lost on the way through the cache shows up here.
  EXPECT_EQ(offline->version, online->version);
  auto offline_index = world.assets(offline->version);
  ASSERT_TRUE(offline_index.has_value());
  EXPECT_EQ(*offline_index, *index);
}

// A document's id names its cache folder: a link planted there, or among
// the asset folders, is not written through. The documents still load.
TEST(ResolveVersion, ACacheFolderThatIsALinkIsNotWrittenThrough) {
  // The first two folders are written while resolving, for the game document and the loader
  // profile; the third is written by the index load. That is why each round runs both calls.
  for (const std::string link : {"versions/1.20", "versions/fabric-loader-0.15.11-1.20", "assets/indexes"}) {
    SCOPED_TRACE(link);
    VersionWorld world;
    const fs::path outside = world.game / "outside";
    test::write_file(outside / "keep", "the player's");
    // Creates the parent only: the link's own name must still be free, or creating the symlink
    // would fail.
    fs::create_directories((world.game / link).parent_path());
    fs::create_directory_symlink(outside, world.game / link);

    auto resolved = world.resolve("1.20", "fabric");
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    auto index = world.assets(resolved->version);
    ASSERT_TRUE(index.has_value()) << index.error();
    // The listing covers the whole target folder, so one added file or a changed "keep" is enough
    // to fail.
    EXPECT_EQ(test::tree_listing(outside), (std::map<std::string, std::string>{{"keep", "file:the player's"}}));
  }
}

TEST(ResolveVersion, FabricOnlineThenOfflineFromTheCaches) {
  VersionWorld world;
  auto online = world.resolve("1.20", "fabric");
  ASSERT_TRUE(online.has_value()) << online.error();
  EXPECT_EQ(online->kind, LoaderKind::fabric);
  EXPECT_EQ(online->vanilla_id, "1.20");
  const auto& merged = online->version;
  EXPECT_EQ(merged.id, "fabric-loader-0.15.11-1.20");
  EXPECT_EQ(merged.mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // The loader's libraries come first, then those of the game that the loader does not replace:
  // asm 9.6 displaces 9.5 although the versions differ, and brigadier stays.
  EXPECT_EQ(library_names(merged), (std::vector<std::string>{"org.ow2.asm:asm:9.6", "net.fabricmc:fabric-loader:0.15.11",
                                                             "com.mojang:brigadier:1.1"}));
  // Two jvm arguments from the game document plus one from the profile.
  EXPECT_EQ(merged.arguments->jvm.size(), 3u);
  EXPECT_EQ(merged.assetIndex->id, "5");
  // The loader list is cached per game version, beside the profile's own folder, because the
  // offline resolve below has to choose a loader version again.
  EXPECT_TRUE(fs::exists(world.game / "versions/fabric-loaders-1.20.json"));
  EXPECT_TRUE(fs::exists(world.game / "versions/fabric-loader-0.15.11-1.20/fabric-loader-0.15.11-1.20.json"));

  world.server.reset();
  auto offline = world.resolve("1.20", "FABRIC");
  ASSERT_TRUE(offline.has_value()) << offline.error();
  EXPECT_EQ(offline->version, merged);
}

TEST(ResolveVersion, ReportsWhatIsMissing) {
  VersionWorld world;
  struct Case {
    const char* name;
    const char* version;
    const char* loader;
    std::optional<std::string> loader_version;
    const char* error;
  };
  const Case cases[] = {
      {"an unsupported loader, before any request", "1.20", "rift", std::nullopt, "rift profiles aren't supported yet"},
      {"a version the manifest lacks", "9.9", "vanilla", std::nullopt, "Minecraft 9.9 doesn't exist"},
      {"a manifest id that is no plain name", "../../x", "vanilla", std::nullopt, "Minecraft ../../x doesn't exist"},
      {"a loader version the list lacks", "1.20", "fabric", "0.1", "fabric 0.1 isn't available for Minecraft 1.20"},
  };
  for (const auto& c : cases) {
    auto resolved = world.resolve(c.version, c.loader, c.loader_version);
    ASSERT_FALSE(resolved.has_value()) << c.name;
    EXPECT_EQ(resolved.error(), c.error) << c.name;
  }
  // Four cases but three requests: the rift case fails before it asks for the manifest.
  EXPECT_EQ(world.server->hits("GET", "/mc/game/version_manifest_v2.json"), 3u);
  // The manifest does give a URL for ../../x, so the refusal has to come before its document is
  // fetched.
  EXPECT_EQ(world.server->hits("GET", "/v/x.json"), 0u);
}

TEST(ResolveVersion, LoaderVersionsArePercentEncodedAndNeverNameFilesOutsideTheFolder) {
  VersionWorld world;
  world.server->route("GET", "/quilt/v3/versions/loader/1.20",
                      Reply::text(200, R"([{"loader":{"version":"../../../evil"}}])"));
  auto evil = world.resolve("1.20", "quilt");
  ASSERT_FALSE(evil.has_value());
  EXPECT_EQ(evil.error(), "quilt ../../../evil isn't available for Minecraft 1.20");

  // Takes the place of the reply registered above for the same path. No profile route exists for
  // this version, so the resolve fails, and the test looks at the request it sent instead.
  world.server->route("GET", "/quilt/v3/versions/loader/1.20", Reply::text(200, R"([{"loader":{"version":"0.2 b+c"}}])"));
  auto spaced = world.resolve("1.20", "quilt");
  ASSERT_FALSE(spaced.has_value());
  bool encoded = false;
  // Searches all recorded requests, as the manifest, the document and the list are asked for too.
  // The space must arrive as %20 and the plus as %2B.
  for (const auto& request : world.server->requests())
    encoded |= request.target == "/quilt/v3/versions/loader/1.20/0.2%20b%2Bc/profile/json";
  EXPECT_TRUE(encoded);
}

// A version named by a server (the backend's profile, a loader's list) is
// set into the player's sentence as one short line, whatever it holds.
TEST(ResolveVersion, HostileVersionsReachTheSentenceAsOneBoundedLine) {
  VersionWorld world;
  // Holds a line break, an escape sequence, the two-byte UTF-8 form of the control character
  // U+009B, and 204800 further bytes, so both escaping and shortening are needed.
  const std::string forged = "0.1\n[launch] started\x1b[2J\xc2\x9b" + std::string(200 * 1024, 'a');
  world.server->route("GET", "/quilt/v3/versions/loader/1.20",
                      Reply::json(200, nlohmann::json::array({{{"loader", {{"version", forged}}}}})));
  struct Case {
    const char* name;
    std::string version;
    const char* loader;
    std::optional<std::string> loader_version;
    std::string starts;
  };
  // The forged text enters by three routes: as the game version, as the requested loader version,
  // and through the quilt list served above when no loader version is given.
  const Case cases[] = {
      {"a game version", forged, "vanilla", std::nullopt, "Minecraft 0.1\\n[launch] started\\u001b[2J\\u009baaa"},
      {"a loader version asked for", "1.20", "fabric", forged, "fabric 0.1\\n[launch] started\\u001b[2J"},
      {"a loader version from the list", "1.20", "quilt", std::nullopt, "quilt 0.1\\n[launch] started\\u001b[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolved = world.resolve(c.version, c.loader, c.loader_version);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_TRUE(resolved.error().starts_with(c.starts)) << resolved.error().substr(0, 300);
    EXPECT_TRUE(test::is_one_plain_line(resolved.error())) << resolved.error().substr(0, 300);
    EXPECT_LT(resolved.error().size(), 400u);
  }
}

// The ids of the documents name the folders of the game folder the launch
// writes into (versions/<id>, natives/<id>), whatever the manifest said.
TEST(ResolveVersion, DocumentIdsThatAreNoPlainNamesAreRefused) {
  // game_id and fabric_id replace the ids inside the two documents, while the manifest and the
  // loader list go on naming plain versions.
  struct Case {
    const char* name;
    const char* loader;
    std::string game_id;
    std::string fabric_id;
    std::string error;
  };
  const Case cases[] = {
      {"a loader profile that climbs out", "fabric", "1.20", "../../escape",
       "The fabric loader profile names its version ../../escape, which can't be a folder name"},
      {"a loader profile with an absolute id", "fabric", "1.20", "/tmp/escape",
       "The fabric loader profile names its version /tmp/escape, which can't be a folder name"},
      {"a game document that climbs out", "vanilla", "../x", "fabric-loader-0.15.11-1.20",
       "The document of Minecraft 1.20 names its version ../x, which can't be a folder name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so that no document cached by an earlier case can answer for this
    // one.
    VersionWorld world;
    auto game = nlohmann::json::parse(world.game_doc);
    game["id"] = c.game_id;
    const std::string game_text = game.dump();
    // The changed id changes the text, so the manifest must carry the new checksum; with the old
    // one the document would not match, and the id would not be what is under test.
    world.server->route("GET", "/mc/game/version_manifest_v2.json",
                        Reply::json(200, {{"versions",
                                           {{{"id", "1.20"}, {"url", world.server->url("/v/1.20.json")},
                                             {"sha1", sha1_hex(game_text)}}}}}));
    world.server->route("GET", "/v/1.20.json", Reply::text(200, game_text));
    auto profile = nlohmann::json::parse(kFabricProfile);
    profile["id"] = c.fabric_id;
    world.server->route("GET", "/fabric/v2/versions/loader/1.20/0.15.11/profile/json",
                        Reply::text(200, profile.dump()));
    EXPECT_EQ(world.resolve("1.20", c.loader), fail(c.error));
  }
}

TEST(LoadAssetIndex, NeedsAnIndexWithAPlainId) {
  VersionWorld world;
  EXPECT_EQ(world.assets(VersionJson{.id = "x"}).error(), "Version has no asset index");
  auto escaping = world.assets(VersionJson{.id = "x", .assetIndex = AssetIndexRef{"../../evil", "0", "https://h/i"}});
  ASSERT_FALSE(escaping.has_value());
  EXPECT_TRUE(escaping.error().starts_with("Bad metadata from h: ")) << escaping.error();
  EXPECT_TRUE(world.server->requests().empty());
}

}  // namespace
}  // namespace launcher::minecraft::meta
