/*
 * Runs prepare_forge_installer against a local HTTP server and checks the whole way from choosing
 * a version to the installer read from disk. A World serves the promotions, maven lists, jars and
 * checksum, and a test changes a route, stops the server or places a jar beforehand to reach the
 * path it wants. Metadata is cached under versions and the jar is kept under libraries, so a
 * second call on the same World depends on what the first one left. Tests that need empty caches
 * start from a new World.
 */
#include "minecraft/forge/prepare_forge_installer.h"

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::minecraft::forge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHttpServer;
using test::Reply;

// The smallest installer of the current form that is accepted: no libraries, no data and no
// processors. The id makes each jar recognisable once it has been read.
std::string installer_jar(const std::string& id) {
  const json profile = {{"json", "/version.json"}, {"processors", json::array()}};
  return test::build_zip({{"install_profile.json", profile.dump()}, {"version.json", json{{"id", id}}.dump()}});
}

// Adds the XML declaration, line breaks and indentation around the entries, none of which may end
// up in a version.
std::string maven_xml(const std::vector<std::string>& versions) {
  std::string xml = "<?xml version=\"1.0\"?><metadata><versioning><versions>\n";
  for (const auto& v : versions) xml += "  <version>" + v + "</version>\n";
  return xml + "</versions></versioning></metadata>";
}

const std::string kForgeJarPath = "/forge/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
const std::string kNeoJarPath = "/neo/releases/net/neoforged/neoforge/21.1.10/neoforge-21.1.10-installer.jar";

// The runtime is declared before the client that is built on it, so it is also destroyed after it.
// The server is held by pointer so that a test can stop it halfway by resetting it.
struct World {
  runtime::Runtime rt{2};
  http::Client client{rt, http::shared_client_options()};
  std::unique_ptr<FakeHttpServer> server = std::make_unique<FakeHttpServer>();
  test::TempDir game;
  Endpoints endpoints;
  std::string forge_jar = installer_jar("1.20.1-forge-47.2.0");
  std::string neo_jar = installer_jar("neoforge-21.1.10");

  // Routes set here are defaults, and a test may set the same path again to change the answer. The
  // NeoForge jar has no checksum route, so asking for it gives 404.
  World() {
    endpoints.forgeFiles = server->url("/files");
    endpoints.forgeMaven = server->url("/forge");
    endpoints.neoforgeMaven = server->url("/neo");
    server->route("GET", "/files/net/minecraftforge/forge/promotions_slim.json",
                  Reply::json(200, {{"homepage", "x"},
                                    {"promos", {{"1.20.1-latest", "47.3.0"}, {"1.20.1-recommended", "47.2.0"}}}}));
    server->route("GET", "/forge/net/minecraftforge/forge/maven-metadata.xml",
                  Reply::text(200, maven_xml({"1.20.1-47.2.00", "1.20.1-47.2.0", "1.20.1-47.3.0"})));
    server->route("GET", kForgeJarPath, Reply::text(200, forge_jar));
    // The usual checksum line: the hash, two spaces and a file name. Only the hash may be
    // compared.
    server->route("GET", kForgeJarPath + ".sha1",
                  Reply::text(200, platform::sha1_hex(forge_jar) + "  forge-1.20.1-47.2.0-installer.jar\n"));
    server->route("GET", "/neo/releases/net/neoforged/neoforge/maven-metadata.xml",
                  Reply::text(200, maven_xml({"21.1.9", "21.1.10", "21.1.11-beta", "20.4.1"})));
    server->route("GET", kNeoJarPath, Reply::text(200, neo_jar));
  }

  // Without a loader version, Forge is chosen from the promotions and NeoForge from its maven
  // list. The call blocks until the preparation has ended.
  Result<ForgeInstaller> prepare(bool neoforge, std::optional<std::string> loader_version = std::nullopt,
                                 std::string game_version = "1.20.1") {
    return test::block_on(rt, prepare_forge_installer(client, endpoints, std::move(game_version),
                                                      std::move(loader_version), neoforge, game.path()));
  }
  fs::path libraries() const { return game / "libraries"; }
};

TEST(PrepareForgeInstaller, ForgeFromThePromotionsThenOfflineFromTheCaches) {
  World world;
  auto first = world.prepare(false);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->version.id, "1.20.1-forge-47.2.0");
  ASSERT_TRUE(first->install);
  // 47.2.0 is the recommended build and is preferred to 47.3.0, the latest one.
  const fs::path jar = world.libraries() / "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
  EXPECT_EQ(first->install->installer, jar);
  EXPECT_EQ(test::read_file(jar), world.forge_jar);
  EXPECT_TRUE(fs::exists(world.game / "versions/forge-promotions.json"));
  EXPECT_TRUE(fs::exists(world.game / "versions/forge-maven-metadata.xml"));

  // From here the two cached documents have to give the version, and the jar is already in
  // libraries, so nothing needs to be fetched.
  world.server.reset();  // the network is gone
  auto offline = world.prepare(false);
  ASSERT_TRUE(offline) << offline.error();
  EXPECT_EQ(offline->version.id, "1.20.1-forge-47.2.0");
}

TEST(PrepareForgeInstaller, NeoForgeTakesTheNewestReleaseAndGoesUncheckedWithoutAChecksum) {
  World world;
  auto read = world.prepare(true, std::nullopt, "1.21.1");
  ASSERT_TRUE(read) << read.error();
  // 21.1.11-beta has the higher number but is passed over for a release, and 20.4.1 belongs to
  // another game version.
  EXPECT_EQ(read->version.id, "neoforge-21.1.10");
  EXPECT_TRUE(read->install->neoforge);
  EXPECT_EQ(world.server->hits("GET", kNeoJarPath + ".sha1"), 1u);  // answered 404: no test

  // Offline, the cached metadata still decides.
  fs::remove_all(world.libraries());
  // Only the metadata fails. The jar is still served and has to be downloaded again, since the
  // libraries were just removed.
  world.server->route("GET", "/neo/releases/net/neoforged/neoforge/maven-metadata.xml", Reply::text(503, "down"));
  auto again = world.prepare(true, std::nullopt, "1.21.1");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->version.id, "neoforge-21.1.10");
}

TEST(PrepareForgeInstaller, WithoutNetworkOrCachesEachPathSaysWhatItCouldNotReach) {
  World world;
  const std::string host = world.server->url().substr(7);
  world.server.reset();
  struct Case {
    const char* name;
    bool neoforge;
    std::optional<std::string> loader_version;
    std::string starts;
  };
  // The message shows which request came first. A given Forge build is still looked up in the
  // maven list, while a given NeoForge version goes straight to the jar.
  const Case cases[] = {
      {"Forge from the promotions", false, std::nullopt, "Couldn't reach " + host + ": "},
      {"Forge with a build", false, "47.2.0", "Couldn't reach the loader's maven: "},
      {"NeoForge without a version", true, std::nullopt, "Couldn't reach the loader's maven: "},
      {"NeoForge with a version reads no metadata", true, "21.1.10", "Couldn't download NeoForge: "},
  };
  for (const auto& c : cases) {
    auto read = world.prepare(c.neoforge, c.loader_version, "1.21.1");
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().starts_with(c.starts)) << c.name << ": " << read.error();
  }
}

TEST(PrepareForgeInstaller, TheInstallerIsCheckedByTheChecksumsFirstWord) {
  struct Case {
    const char* name;
    // The marks {sha} and {SHA} are filled in later, because the hash is only known once the jar
    // of the case's own World exists.
    std::optional<std::string> checksum;  // none: 404
    bool accepted;
  };
  const std::string other = platform::sha1_hex("another installer");
  // Only a first word as long as a SHA-1 in hex, 40 characters, is compared. With a 0 added it has
  // 41 and is passed over, so the installer is accepted unchecked; in upper case it has 40, is
  // compared letter by letter and fails.
  const Case cases[] = {
      {"a hash and a file name", "{sha}  forge-installer.jar\n", true},
      {"a hash after white space", "\n\t{sha}", true},
      {"another hash", other + "\n", false},
      {"the hash in upper case is another text", "{SHA}", false},
      {"a first word of another length", "{sha}0 x", true},
      {"empty", "", true},
      {"no checksum", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World for each case, as a jar accepted earlier would be found in place and its
    // checksum never asked for.
    World world;
    std::string sha = platform::sha1_hex(world.forge_jar), upper = sha;
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c.checksum) {
      std::string text = *c.checksum;
      if (auto at = text.find("{sha}"); at != std::string::npos) text.replace(at, 5, sha);
      if (auto at = text.find("{SHA}"); at != std::string::npos) text.replace(at, 5, upper);
      world.server->route("GET", kForgeJarPath + ".sha1", Reply::text(200, text));
    } else {
      world.server->route("GET", kForgeJarPath + ".sha1", Reply::text(404, "missing"));
    }
    auto read = world.prepare(false, "47.2.0");
    const fs::path jar =
        world.libraries() / "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
    if (c.accepted) {
      EXPECT_TRUE(read) << read.error();
      EXPECT_TRUE(fs::exists(jar));
    } else {
      EXPECT_EQ(read, fail("The Forge installer didn't match its checksum"));
      // A jar that fails the check must not stay at its final path, where the next call would use
      // it as it is.
      EXPECT_FALSE(fs::exists(jar));
    }
  }
}

TEST(PrepareForgeInstaller, AnInstallerInPlaceIsUsedAsItIs) {
  World world;
  const fs::path jar = world.libraries() / "net/neoforged/neoforge/21.1.10/neoforge-21.1.10-installer.jar";
  // Contents that no download would give, so the error below can only come from this file.
  test::write_file(jar, "damaged");
  auto read = world.prepare(true, "21.1.10");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Bad NeoForge installer: it isn't a readable ZIP archive");
  // The bad jar is reported and not replaced by a new download.
  EXPECT_EQ(world.server->hits("GET", kNeoJarPath), 0u);
}

TEST(PrepareForgeInstaller, AVersionThatWouldLeaveTheLibrariesIsRefused) {
  World world;
  // A NeoForge version the profile names goes into the installer's address
  // and path as it stands.
  for (const std::string version : {"../../../x", "21.1.10/evil", "/abs"})
    EXPECT_EQ(world.prepare(true, version),
              fail("This profile names its version " + version + ", which can't be a folder name"));
  // Each of these versions was turned down before the first request was sent. This has to be
  // checked ahead of the next call, which does ask the server.
  EXPECT_TRUE(world.server->requests().empty());
  // A Forge build is looked up in the maven list, so an odd one fails as unknown before it could
  // become part of a path.
  EXPECT_EQ(world.prepare(false, "1:2"), fail("Forge 1:2 doesn't exist for Minecraft 1.20.1"));
  // The installer's version id becomes a folder name of the game folder.
  test::write_file(world.libraries() / "net/neoforged/neoforge/21.1.10/neoforge-21.1.10-installer.jar",
                   installer_jar("../../escape"));
  // The jar is already in place and readable; what is refused is the id inside it.
  EXPECT_EQ(world.prepare(true, "21.1.10"),
            fail("The NeoForge installer names its version ../../escape, which can't be a folder name"));
}

// Once the installer's answer came, a body that breaks off is the client's
// own failure, without the download sentence.
TEST(PrepareForgeInstaller, AnInstallerBodyThatBreaksOffIsTheClientsText) {
  World world;
  // Announces the full length but sends only the first 10 bytes.
  world.server->route("GET", kForgeJarPath, Reply::cut_short(world.forge_jar.substr(0, 10), world.forge_jar.size()));
  auto read = world.prepare(false);
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().empty());
  EXPECT_FALSE(read.error().starts_with("Couldn't download")) << read.error();
  // The bytes that did arrive must not be left where a complete installer is expected.
  EXPECT_FALSE(fs::exists(world.libraries() / "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar"));
}

TEST(PrepareForgeInstaller, AFailedDownloadNamesTheLoader) {
  World world;
  // Here the answer itself is an error status, so the failure does get the sentence naming the
  // loader, unlike a body that breaks off.
  world.server->route("GET", kForgeJarPath, Reply::text(500, "broken"));
  auto read = world.prepare(false);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("Couldn't download Forge: ")) << read.error();
}

}  // namespace
}  // namespace launcher::minecraft::forge
