/*
 * Checks how a parsed version document becomes a LaunchPlan: downloads in a fixed order, the class
 * path, the native jars and the logging argument. Each document is inline JSON that version()
 * reads and plan_version_files turns into a plan, with expected paths built from the same game
 * folder. Asset objects take a second route: those missing on disk are found first, then
 * add_asset_objects puts them into a plan.
 */
#include "launch/launch_plan.h"

#include <gtest/gtest.h>

#include "launch/game_args.h"
#include "support/block_on.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;
namespace meta = minecraft::meta;

// A document that doesn't parse is recorded as a failure but doesn't stop the test: the caller
// goes on with an empty VersionJson, so later failures in the same test may only follow from this
// one.
meta::VersionJson version(const std::string& text) {
  auto read = meta::version_json_from_text(text);
  EXPECT_TRUE(read.has_value()) << read.error();
  return read.value_or(meta::VersionJson{});
}

const fs::path kGame = "/games/mc";

// Keeps the plan's order, so comparing the result checks the order of the downloads and not just
// which ones are there.
std::vector<std::string> urls(const LaunchPlan& plan) {
  std::vector<std::string> out;
  for (const auto& item : plan.downloads) out.push_back(item.url);
  return out;
}

TEST(LaunchPlan, LibrariesNativesClientAndLoggingInTheirOrder) {
  Endpoints endpoints;
  endpoints.gameLibraries = "https://libs.example";
  // Each library takes a different path: one is plain, local has an empty address, nat gives no
  // downloads and needs its address derived, osx has natives for another system only, and win is
  // ruled out here. For nat, the name a:nat:2 gives a/nat/2/nat-2, and the linux classifier with
  // ${arch} replaced by 64 completes the file name under the gameLibraries address.
  auto v = version(R"({"id":"fabric-x","libraries":[
    {"name":"a:one:1","downloads":{"artifact":{"path":"a/one/1/one-1.jar","url":"https://h/one.jar","sha1":"11","size":3}}},
    {"name":"a:local:1","downloads":{"artifact":{"path":"a/local/1/local-1.jar","url":""}}},
    {"name":"a:nat:2","natives":{"linux":"natives-linux-${arch}","windows":"natives-windows"},"extract":{"exclude":["META-INF/"]}},
    {"name":"a:osx:1","natives":{"osx":"natives-osx"},"downloads":{"artifact":{"path":"a/osx/1/osx-1.jar","url":"https://h/osx.jar"}}},
    {"name":"a:win:1","rules":[{"action":"allow","os":{"name":"windows"}}]}],
    "downloads":{"client":{"url":"https://h/client.jar","sha1":"cc","size":9}},
    "logging":{"client":{"argument":"-Dlog=${path}","file":{"id":"log.xml","sha1":"ll","size":1,"url":"https://h/log.xml"}}}})");
  // The id is fabric-x but the game version passed is 1.20.1, and the client jar on the class path
  // is versions/1.20.1/1.20.1.jar, named after the game version.
  auto plan = plan_version_files(v, kGame, "1.20.1", rule_context_for({}), endpoints);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(urls(*plan), (std::vector<std::string>{"https://h/one.jar",
                                                   "https://libs.example/a/nat/2/nat-2-natives-linux-64.jar",
                                                   "https://h/osx.jar", "https://h/client.jar",
                                                   "https://h/log.xml"}))
      << "a library without an address is not fetched; a natives map without this system's entry plans no native "
         "jar but still its own jar";
  // local stays on the class path although nothing fetches it, and the native jar of nat is
  // absent: it is listed in natives instead. The client jar comes last.
  EXPECT_EQ(plan->classpath,
            (std::vector<fs::path>{kGame / "libraries/a/one/1/one-1.jar", kGame / "libraries/a/local/1/local-1.jar",
                                   kGame / "libraries/a/osx/1/osx-1.jar", kGame / "versions/1.20.1/1.20.1.jar"}));
  ASSERT_EQ(plan->natives.size(), 1u);
  EXPECT_EQ(plan->natives[0].path, kGame / "libraries/a/nat/2/nat-2-natives-linux-64.jar");
  EXPECT_EQ(plan->natives[0].exclude, std::vector<std::string>{"META-INF/"});
  EXPECT_EQ(plan->logging_argument, "-Dlog=" + (kGame / "assets/log_configs/log.xml").string());
  EXPECT_EQ(plan->downloads[0].sha1, "11");
  // The document gives no hash for nat, so a download with a derived address has none to check
  // against.
  EXPECT_EQ(plan->downloads[1].sha1, std::nullopt);
}

TEST(LaunchPlan, NativeClassifierArtifactComesFromTheDocument) {
  auto v = version(R"({"id":"x","libraries":[{"name":"a:nat:2","natives":{"linux":"natives-linux"},
    "downloads":{"classifiers":{"natives-linux":{"path":"n/nat.jar","url":"https://h/nat.jar","sha1":"ab","size":5}}}}],
    "downloads":{"client":{"url":"https://h/c.jar"}}})");
  // Here the classifier has an entry in the document, so its path n/nat.jar is used below
  // libraries instead of one built from the library's name.
  auto plan = plan_version_files(v, kGame, "x", rule_context_for({}), Endpoints{});
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->natives.size(), 1u);
  EXPECT_EQ(plan->natives[0].path, kGame / "libraries/n/nat.jar");
  EXPECT_EQ(plan->downloads[0].url, "https://h/nat.jar");
  EXPECT_EQ(plan->downloads[0].size, 5u);
}

TEST(LaunchPlan, AForgeInstallFetchesItsAddressedLibrariesAndTheGameRunsFromTheLoaderJar) {
  auto v = version(R"({"id":"1.20.1-forge-47.2.0","libraries":[
    {"name":"f:universal:1","downloads":{"artifact":{"path":"f/universal/1/universal-1.jar","url":""}}}],
    "downloads":{"client":{"url":"https://h/client.jar"}},
    "logging":{"client":{"argument":"-Dlog=${path}","file":{"id":"log.xml","sha1":"ll","size":1,"url":"https://h/log.xml"}}}})");
  // version() serves only to parse the installer's libraries; the rest of that document is
  // dropped.
  const auto install = version(R"({"id":"install","libraries":[
    {"name":"p:helper:1","downloads":{"artifact":{"path":"p/helper/1/helper-1.jar","url":"https://maven/helper.jar"}}},
    {"name":"p:carried:1","downloads":{"artifact":{"path":"p/carried/1/carried-1.jar","url":""}}}]})").libraries;
  // The install libraries are fetched after the client and before the logging file. helper has an
  // address and is downloaded, carried has an empty one and is skipped.
  auto plan = plan_version_files(v, kGame, "1.20.1", rule_context_for({}), Endpoints{}, &install);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(urls(*plan), (std::vector<std::string>{"https://h/client.jar", "https://maven/helper.jar",
                                                   "https://h/log.xml"}))
      << "the installer's carried jars are on disk already";
  // The jar here is named after the version's own id, not after the game version 1.20.1 as in the
  // Fabric case.
  EXPECT_EQ(plan->classpath,
            (std::vector<fs::path>{kGame / "libraries/f/universal/1/universal-1.jar",
                                   kGame / "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.jar"}))
      << "the processors' libraries stay off the game's class path, and so does the client jar";
}

TEST(LaunchPlan, AVersionWithoutAClientCannotBePlanned) {
  auto plan = plan_version_files(version(R"({"id":"x"})"), kGame, "x", rule_context_for({}), Endpoints{});
  EXPECT_EQ(plan.error(), "Version has no client download");
}

// The id is the file's name in log_configs: anything else leaves the game
// to log without it, and says so.
TEST(LaunchPlan, ALoggingFileIdThatIsNoPlainNameIsLeftOutAndReported) {
  // One id climbs out of the folder, one names a subfolder and one is absolute. Each loses both
  // the download and the argument, since an argument alone would point the game at a file that was
  // never fetched, yet the plan still succeeds.
  for (const std::string id : {"../../escape.xml", "sub/log.xml", "/tmp/log.xml"}) {
    SCOPED_TRACE(id);
    auto v = version(R"({"id":"1.20.1","downloads":{"client":{"url":"https://h/client.jar"}},
      "logging":{"client":{"argument":"-Dlog=${path}","file":{"id":")" + id + R"(","sha1":"ll","size":1,"url":"https://h/log.xml"}}}})");
    // Capturing starts after the document is parsed, so the text comes from planning alone.
    testing::internal::CaptureStderr();
    auto plan = plan_version_files(v, kGame, "1.20.1", rule_context_for({}), Endpoints{});
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(urls(*plan), std::vector<std::string>{"https://h/client.jar"});
    EXPECT_EQ(plan->logging_argument, std::nullopt);
    EXPECT_NE(errors.find("names its logging file " + id + ", which can't be a file name"), std::string::npos)
        << errors;
  }
}

TEST(LaunchPlan, AssetObjectsFollowAndShareOneDownloadPerHash) {
  LaunchPlan plan;
  meta::AssetIndex index;
  // The hash is 40 characters of a, and its first two name the folder, giving aa/ followed by the
  // whole hash both in the address and on disk. Two object names with this hash must end up as one
  // download, or the same file would be fetched twice.
  const std::string hash(40, 'a');
  index.objects["one"] = {hash, 4};
  index.objects["two"] = {hash, 4};
  Endpoints endpoints;
  endpoints.gameResources = "https://res";
  runtime::Runtime rt(1);
  // Nothing is on disk there: every object is missing.
  auto missing = test::block_on(rt, download::missing_files(meta::asset_object_files(index, kGame)));
  add_asset_objects(plan, "17", std::move(missing), kGame, endpoints);
  EXPECT_EQ(plan.asset_index_id, "17");
  ASSERT_EQ(plan.downloads.size(), 1u);
  EXPECT_EQ(plan.downloads[0].url, "https://res/aa/" + hash);
  EXPECT_EQ(plan.downloads[0].path, kGame / "assets/objects/aa" / hash);
}

}  // namespace
}  // namespace launcher::launch
