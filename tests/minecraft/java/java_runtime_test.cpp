/*
 * Checks how a Java runtime is installed, against a local HTTP server that serves the index, the
 * manifests and the files. Preparing a runtime reads the index, follows its entry to a manifest,
 * makes the folders and links and returns the files as downloads still to be fetched. The caller
 * runs those through the download engine, and only then does runtime_java hand out the program.
 * Several tests feed in hostile paths and links and compare what is on disk with what may be
 * there. The manifest parser is also tested alone, on short JSON texts.
 */
#include "minecraft/java/java_runtime.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "minecraft/download/download_engine.h"
#include "minecraft/download/missing_downloads.h"
#include "minecraft/java/runtime_records.h"
#include "minecraft/meta/metadata_cache.h"
#include "platform/child_process.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::minecraft::java {
namespace {

namespace fs = std::filesystem;
using meta::sha1_hex;
using test::FakeHttpServer;
using test::Reply;

// What one test needs to prepare a runtime. The order of the members matters: the client is built
// from rt, and game_folder from game, so each must come after what it uses.
struct Site {
  runtime::Runtime rt{2};
  http::Client client{rt, http::shared_client_options()};
  // Held by pointer so that a test can destroy it midway and go on offline.
  std::unique_ptr<FakeHttpServer> server = std::make_unique<FakeHttpServer>();
  test::TempDir game;
  // Kept apart from the temporary folder because one test moves it several levels deeper.
  fs::path game_folder = game.path();
  Endpoints endpoints;

  // Sends the index request to the local server; the manifests and files carry full addresses of
  // their own.
  Site() { endpoints.gameMeta = server->url(); }

  void serve_index(const nlohmann::json& index) {
    server->route("GET", std::string(kRuntimeIndexPath), Reply::json(200, index));
  }
  // Serves the manifest and answers the index that names it for the component.
  nlohmann::json serve_manifest(const std::string& component, const nlohmann::json& manifest) {
    // Dumped once, so that the hash in the index is taken over the very bytes the server sends.
    const std::string bytes = manifest.dump();
    server->route("GET", "/manifests/" + component + ".json", Reply::text(200, bytes));
    return {{"manifest", {{"sha1", sha1_hex(bytes)}, {"url", server->url("/manifests/" + component + ".json")}}}};
  }
  // Waits for the preparation to end. Success doesn't mean that the runtime can run: its files are
  // listed in the result and not yet fetched.
  Result<PreparedRuntime> prepare(const std::string& component) {
    return test::block_on(rt, prepare_java_runtime(client, endpoints, game_folder, component));
  }
};

// Describes a file by the hash and size of its body, but doesn't serve it; a test that downloads
// it must add the route. The lzma values are nonsense on purpose, so a download built from them
// instead of raw would show in the checks.
nlohmann::json file_entry(const std::string& url, const std::string& body, bool executable = false) {
  return {{"type", "file"},
          {"executable", executable},
          {"downloads", {{"raw", {{"sha1", sha1_hex(body)}, {"size", body.size()}, {"url", url}}},
                         {"lzma", {{"sha1", "x"}, {"size", 1}, {"url", "y"}}}}}};
}

TEST(PrepareJavaRuntime, NamesTheComponentWhenTheIndexOffersNone) {
  Site site;
  auto listed = site.serve_manifest("jre-legacy", {{"files", nlohmann::json::object()}});
  struct Case {
    const char* name;
    nlohmann::json index;
    std::string component;
  };
  // The index is searched under "linux", then under the component's name. The last two cases do
  // have a matching entry and are refused all the same, because the name becomes a folder under
  // runtime: ".." would be the game folder itself, and "a/b" a nested one.
  const Case cases[] = {
      {"no platform for this computer", {{"windows-x64", {{"jre-legacy", nlohmann::json::array({listed})}}}}, "jre-legacy"},
      {"no such component", {{"linux", {{"java-runtime-gamma", nlohmann::json::array({listed})}}}}, "jre-legacy"},
      {"an empty array", {{"linux", {{"jre-legacy", nlohmann::json::array()}}}}, "jre-legacy"},
      {"a component that is no plain name", {{"linux", {{"..", nlohmann::json::array({listed})}}}}, ".."},
      {"a component with a separator", {{"linux", {{"a/b", nlohmann::json::array({listed})}}}}, "a/b"},
  };
  for (const auto& c : cases) {
    site.serve_index(c.index);
    auto prepared = site.prepare(c.component);
    ASSERT_FALSE(prepared.has_value()) << c.name;
    EXPECT_EQ(prepared.error(), "Java runtime \"" + c.component + "\" isn't available for this computer") << c.name;
  }
  // Counted over all the cases: the refusal comes before a manifest is requested, even when the
  // index lists one.
  EXPECT_EQ(site.server->hits("GET", "/manifests/jre-legacy.json"), 0u);
}

TEST(PrepareJavaRuntime, UsesTheFirstEntryAndPlansOnlyPathsInsideTheFolder) {
  Site site;
  const std::string url = "https://files.example/";
  // Six entries are files and two of them may be planned. "lib/../../escape2" goes into lib, back
  // to the runtime folder and then one level above it. The backslash form is refused as well,
  // though Linux takes a backslash for an ordinary character. A link is judged from the folder it
  // stands in: from lib, "../bin/java" stays inside, while four steps up leave the runtime.
  nlohmann::json files = {
      {"bin/java", file_entry(url + "java", "#!", true)},
      {"lib/modules", file_entry(url + "modules", "mods")},
      {"lib", {{"type", "directory"}, {"extra", 1}}},
      {"legal/empty", {{"type", "directory"}}},
      {"../escape", file_entry(url + "e1", "x")},
      {"/abs/file", file_entry(url + "e2", "x")},
      {"lib/../../escape2", file_entry(url + "e3", "x")},
      {"lib\\..\\..\\escape3", file_entry(url + "e4", "x")},
      {"../outside-dir", {{"type", "directory"}}},
      {"lib/link-inside", {{"type", "link"}, {"target", "../bin/java"}}},
      {"lib/link-outside", {{"type", "link"}, {"target", "../../../../etc/passwd"}}},
      {"lib/link-absolute", {{"type", "link"}, {"target", "/etc/passwd"}}},
      {"../link-placed-outside", {{"type", "link"}, {"target", "bin/java"}}},
  };
  auto first = site.serve_manifest("java-runtime-gamma", {{"files", files}});
  auto second = site.serve_manifest("other", {{"files", nlohmann::json::object()}});
  // Points the second entry at an address with no route, so that any use of it would show as a
  // hit.
  second["manifest"]["url"] = site.server->url("/manifests/never.json");
  site.serve_index({{"linux", {{"java-runtime-gamma", nlohmann::json::array({first, second})}}},
                    {"mac-os", {{"java-runtime-gamma", nlohmann::json::array()}}}});

  auto prepared = site.prepare("java-runtime-gamma");
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  const fs::path folder = site.game / "runtime" / "java-runtime-gamma";
  EXPECT_EQ(prepared->java, folder / "bin" / "java");
  // Keyed by path, so the checks don't depend on the order in which the downloads are planned.
  std::map<fs::path, download::DownloadItem> items;
  for (const auto& item : prepared->downloads) items[item.path] = item;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items.at(folder / "bin/java").executable);
  EXPECT_EQ(items.at(folder / "bin/java").url, url + "java");
  EXPECT_EQ(items.at(folder / "bin/java").size, 2u);
  EXPECT_FALSE(items.at(folder / "lib/modules").executable);
  EXPECT_EQ(items.at(folder / "lib/modules").sha1, sha1_hex("mods"));

  EXPECT_TRUE(fs::is_directory(folder / "legal/empty"));
  EXPECT_EQ(fs::read_symlink(folder / "lib/link-inside"), "../bin/java");
  // symlink_status looks at the link itself. A plain exists would follow it and also answer false
  // for a link that was made but leads nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "lib/link-outside")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "lib/link-absolute")));
  // The listing starts at runtime, one level above the component's folder, which is where
  // "../outside-dir" would have landed.
  EXPECT_EQ(test::tree_listing(site.game / "runtime").count("outside-dir"), 0u);
  EXPECT_EQ(test::tree_listing(site.game / "runtime").count("link-placed-outside"), 0u);
  EXPECT_EQ(site.server->hits("GET", "/manifests/never.json"), 0u);
  // The index and the manifest are kept beside the runtime's folder, and a later launch without a
  // network is served from them.
  EXPECT_TRUE(fs::exists(site.game / "runtime/all.json"));
  EXPECT_TRUE(fs::exists(site.game / "runtime/java-runtime-gamma.json"));
}

// Manifests that try to reach outside the runtime folder through links they
// make themselves. The game folder sits deep in the test's folder, so that
// whatever escapes still lands where the test can see it.
TEST(PrepareJavaRuntime, NothingIsWrittenOutsideTheRuntimeFolder) {
  using nlohmann::json;
  auto link = [](const std::string& target) { return json{{"type", "link"}, {"target", target}}; };
  auto folder = [] { return json{{"type", "directory"}}; };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, json>> entries;  // files get a body and an address of their own
    std::vector<std::string> files;
  };
  // Each path looks harmless as text and escapes only once the links are followed. In the first
  // case a/b/c leads two levels up from a/b, to the runtime folder jre. So a/b/c/s really lands in
  // jre, and its "../../.." climbs through runtime and game to data, although counted from a/b/c
  // as written it would end in jre. X would then be written into data.
  const Case cases[] = {
      {"a link made inside a linked folder",
       {{"a/b/c", link("../..")}, {"a/b/c/s", link("../../..")}},
       {"a/b/c/s/X"}},
      {"a longer chain",
       {{"a/b/c", link("../..")}, {"a/b/c/s", link("../../..")}, {"a/b/c/s/t", link("../..")}},
       {"a/b/c/s/t/Y", "a/b/c/s/Z"}},
      {"a folder made through links",
       {{"a/b/c", link("../..")}, {"a/b/c/s", link("../../..")}, {"a/b/c/s/made", folder()}},
       {}},
      {"an absolute link", {{"bin/j", link("/")}}, {"bin/j/X"}},
      {"a link whose target passes through another link",
       {{"a/up", link("..")}, {"a/up2", link("up/..")}},
       {"a/up2/X"}},
      {"a link made after the one whose target passes through it",
       {{"a/a", link("q/..")}, {"a/q", link("..")}},
       {"a/a/X"}},
      {"a file through a link", {{"lib", link("../../..")}, {"bin", link("a/../..")}}, {"lib/X", "bin/X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    const fs::path top = site.game.path();
    // Deep enough for the longer chain: s leads to data, t is then placed there and climbs two
    // more levels to w2, still below the folder that is listed.
    site.game_folder = top / "w1" / "w2" / "w3" / "data" / "game";
    fs::create_directories(site.game_folder);
    const auto before = test::tree_listing(top);

    // A json object keeps its keys sorted, so the manifest names a/a before a/q and the link that
    // a/a passes through doesn't exist yet when a/a is read.
    json files = json::object();
    for (const auto& [path, entry] : c.entries) files[path] = entry;
    for (const auto& path : c.files) {
      // The count grows with every file added, so each address is new: after three entries the
      // files get /files/3 and /files/4.
      const std::string route = "/files/" + std::to_string(files.size());
      site.server->route("GET", route, Reply::text(200, "x"));
      files[path] = file_entry(site.server->url(route), "x");
    }
    auto listed = site.serve_manifest("jre", {{"files", files}});
    site.serve_index({{"linux", {{"jre", json::array({listed})}}}});
    auto prepared = site.prepare("jre");
    // A link or path that is refused must not fail the preparation as a whole.
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // Fetched one by one, so that an item that fails doesn't keep the next from trying to write.
    for (const auto& item : prepared->downloads) {
      auto progress = std::make_shared<download::DownloadProgress>();
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      download::DownloadOptions options{.retry_pause = std::chrono::milliseconds(1)};
      // Fails where the way holds a link; what matters is where it wrote.
      (void)test::block_on(site.rt, download::download_all({item}, site.client, progress, cancel, 1, options));
    }

    const std::string runtime = "w1/w2/w3/data/game/runtime";
    auto after = test::tree_listing(top);
    // Takes out what the runtime may write: its folder, the two metadata files and everything
    // below jre. The slash in the prefix keeps a neighbour such as "jre2" in the comparison.
    std::erase_if(after, [&](const auto& entry) {
      const auto& key = entry.first;
      return key == runtime || key == runtime + "/all.json" || key == runtime + "/jre.json" ||
             key == runtime + "/jre" || key.starts_with(runtime + "/jre/");
    });
    EXPECT_EQ(after, before);

    // Every link left in the runtime folder leads inside it.
    const fs::path runtime_folder = fs::canonical(site.game_folder / "runtime" / "jre");
    // Doesn't descend into linked folders, so a link to a parent can't make the walk endless.
    for (const auto& entry : fs::recursive_directory_iterator(runtime_folder)) {
      if (!entry.is_symlink()) continue;
      // Accepts a target that doesn't exist, which a link may have when its file was never
      // fetched.
      const auto leads_to = fs::weakly_canonical(entry.path()).string();
      EXPECT_TRUE(leads_to.starts_with(runtime_folder.string())) << entry.path() << " -> " << leads_to;
    }
  }
}

TEST(RuntimeManifest, ReadsTheThreeKindsAndNothingElse) {
  // A null error means that the text must parse; otherwise the message must contain the given
  // words. A repeated key is an error where the field is one the entry uses, but not in a folder's
  // ignored fields, and a path listed twice under files is accepted too.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"files":{"a":{"executable":true,"type":"file","downloads":{"raw":{"sha1":"s","size":1,"url":"u"}}}}})", nullptr},
      {R"({"files":{"a":{"type":"file","downloads":{"raw":{"sha1":"s","size":1,"url":"u"}}}}})", nullptr},
      {R"({"files":{"a":{"type":"directory","anything":[1]}}})", nullptr},
      {R"({"files":{"a":{"type":"link","target":"b"}}})", nullptr},
      {R"({"files":{"a":{"type":"fifo"}}})", "unknown variant `fifo`"},
      {R"({"files":{"a":{"target":"b"}}})", "missing field `type`"},
      {R"({"files":{"a":{"type":"file"}}})", "missing field `downloads`"},
      {R"({"files":{"a":{"type":"link"}}})", "missing field `target`"},
      {R"({"files":{"a":{"type":"file","downloads":{"raw":{"sha1":"s","size":-1,"url":"u"}}}}})", "u64"},
      {R"({})", "missing field `files`"},
      // A key given twice inside an entry, at any depth, as anywhere else.
      {R"({"files":{"a":{"type":"link","type":"link","target":"b"}}})", "duplicate field `type`"},
      {R"({"files":{"a":{"type":"link","target":"b","target":"c"}}})", "duplicate field `target`"},
      {R"({"files":{"a":{"type":"file","executable":true,"executable":false,"downloads":{"raw":{"sha1":"s","size":1,"url":"u"}}}}})",
       "duplicate field `executable`"},
      {R"({"files":{"a":{"type":"file","downloads":{"raw":{"sha1":"s","size":1,"url":"u"}},"downloads":{"raw":{"sha1":"s","size":1,"url":"u"}}}}})",
       "duplicate field `downloads`"},
      {R"({"files":{"a":{"type":"file","downloads":{"raw":{"sha1":"s","sha1":"t","size":1,"url":"u"}}}}})",
       "duplicate field `sha1`"},
      {R"({"files":{"a":{"type":"directory","x":1,"x":2}}})", nullptr},
      {R"({"files":{"a":{"type":"link","target":"b"},"a":{"type":"directory"}}})", nullptr},
  };
  for (const auto& [text, error] : cases) {
    auto manifest = parse_runtime_manifest("https://meta.example/m.json", text);
    if (!error) {
      EXPECT_TRUE(manifest.has_value()) << text << ": " << (manifest ? "" : manifest.error());
      continue;
    }
    ASSERT_FALSE(manifest.has_value()) << text;
    // The message names the host of the address and not its full path.
    EXPECT_TRUE(manifest.error().starts_with("Bad metadata from meta.example: ")) << manifest.error();
    EXPECT_NE(manifest.error().find(error), std::string::npos) << manifest.error();
  }
  auto plain = parse_runtime_manifest("u", R"({"files":{"a":{"type":"file","downloads":{"raw":{"sha1":"s","size":1,"url":"u"}}}}})");
  // A file that doesn't say whether it is executable counts as not executable.
  EXPECT_FALSE(plain->files.at("a").executable);
}

// A runtime whose java is a small wrapper around the machine's own Java,
// fetched through the download engine like any runtime.
TEST(PrepareJavaRuntime, InstallsARuntimeThatRunsAndNeedsNothingTheSecondTime) {
  std::error_code ec;
  // Resolved to the real program, because the wrapper runs it by this path; the error code turns a
  // missing Java into a skip instead of an exception.
  const fs::path machine_java = fs::canonical("/usr/bin/java", ec);
  if (ec) GTEST_SKIP() << "no Java on this machine";
  Site site;
  const std::string wrapper = "#!/bin/sh\nexec '" + machine_java.string() + "' \"$@\"\n";
  const std::string release = "JAVA_VERSION=\"17\"\n";
  site.server->route("GET", "/files/java", Reply::text(200, wrapper));
  site.server->route("GET", "/files/release", Reply::text(200, release));
  auto listed = site.serve_manifest("java-runtime-gamma",
                                    {{"files",
                                      {{"bin", {{"type", "directory"}}},
                                       {"bin/java", file_entry(site.server->url("/files/java"), wrapper, true)},
                                       {"release", file_entry(site.server->url("/files/release"), release)},
                                       {"bin/java-link", {{"type", "link"}, {"target", "java"}}}}}});
  site.serve_index({{"linux", {{"java-runtime-gamma", nlohmann::json::array({listed})}}}});

  auto prepared = site.prepare("java-runtime-gamma");
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  // The bin folder and the link in it are already there, but the program is not, and that alone
  // decides.
  EXPECT_EQ(runtime_java(*prepared).error(), "The Java runtime is incomplete; try launching again");
  auto missing = test::block_on(site.rt, download::missing_downloads(prepared->downloads));
  // The wrapper and the release file; the folder and the link were made during preparation and are
  // not downloads.
  ASSERT_EQ(missing.size(), 2u);
  auto progress = std::make_shared<download::DownloadProgress>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto done = test::block_on(site.rt, download::download_all(missing, site.client, progress, cancel, 32));
  ASSERT_TRUE(done.has_value()) << done.error();

  auto java = runtime_java(*prepared);
  ASSERT_TRUE(java.has_value()) << java.error();
  struct stat st{};
  ASSERT_EQ(::stat(java->c_str(), &st), 0);
  // The mask drops the file type bits. The execute bits come from the manifest's flag, carried
  // through the download item.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  auto run = platform::run_captured({.program = *java, .args = {"-version"}}, std::chrono::seconds(60));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->status.code, 0);
  // Printed by the machine's own Java, to which the wrapper passes its arguments, so the test
  // needs a Java 17 there whatever the release file says.
  EXPECT_NE(run->err.find("version \"17"), std::string::npos) << run->err;
  // The target "java" is relative to bin, so the link leads to the wrapper next to it.
  auto via_link = platform::run_captured({.program = java->parent_path() / "java-link", .args = {"-version"}},
                                         std::chrono::seconds(60));
  ASSERT_TRUE(via_link.has_value());
  EXPECT_EQ(via_link->status.code, 0);

  site.server.reset();  // offline: the index and manifest come from their caches
  auto again = site.prepare("java-runtime-gamma");
  ASSERT_TRUE(again.has_value()) << again.error();
  // Preparing again over the existing folder and link succeeds, and both files are recognised as
  // present.
  EXPECT_TRUE(test::block_on(site.rt, download::missing_downloads(again->downloads)).empty());
  EXPECT_EQ(runtime_java(*again), *java);
}

}  // namespace
}  // namespace launcher::minecraft::java
