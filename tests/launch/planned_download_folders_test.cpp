// The launch's downloads land beneath the folder that holds them: a link
// that a document's names lead through is not followed, while a link at the
// folder itself (the player's own arrangement) still is.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "launch/game_args.h"
#include "launch/launch_plan.h"
#include "launch/profile_mods.h"
#include "minecraft/download/download_engine.h"
#include "platform/digest.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;
namespace meta = minecraft::meta;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::Reply;

const std::string kBody = "bytes of a jar";
const std::string kHash = platform::sha1_hex(kBody);

struct Downloads {
  FakeHttpServer server;
  test::TempDir dir;
  fs::path game = dir / "game";
  fs::path outside = dir / "outside";
  runtime::Runtime rt{2};
  http::Client client{rt, http::shared_client_options()};

  Downloads() {
    server.route("GET", "/file", Reply::text(200, kBody));
    test::write_file(outside / "keep", "the player's");
  }

  // Every file the launch plans for this version and asset object.
  std::vector<download::DownloadItem> planned() {
    const std::string url = server.url("/file");
    auto v = meta::version_json_from_text(fmt::format(
        R"({{"id":"1.20.1","libraries":[
        {{"name":"org:one:1","downloads":{{"artifact":{{"path":"org/one/1/one-1.jar","url":"{0}","sha1":"{1}"}}}}}},
        {{"name":"a:nat:2","natives":{{"linux":"natives-linux"}},
          "downloads":{{"classifiers":{{"natives-linux":{{"path":"n/nat.jar","url":"{0}","sha1":"{1}"}}}}}}}}],
        "downloads":{{"client":{{"url":"{0}","sha1":"{1}"}}}},
        "logging":{{"client":{{"argument":"-Dlog=${{path}}","file":{{"id":"log.xml","sha1":"{1}","size":{2},"url":"{0}"}}}}}}}})",
        url, kHash, kBody.size()));
    if (!v) ADD_FAILURE() << v.error();
    if (!v) return {};
    Endpoints endpoints;
    auto plan = plan_version_files(*v, game, "1.20.1", rule_context_for({}), endpoints);
    if (!plan) ADD_FAILURE() << plan.error();
    if (!plan) return {};
    meta::AssetIndex index;
    index.objects["sound"] = {kHash, kBody.size()};
    // Nothing is there yet: the object is missing.
    auto missing = test::block_on(rt, download::missing_files(meta::asset_object_files(index, game)));
    add_asset_objects(*plan, "17", std::move(missing), game, endpoints);
    return std::move(plan->downloads);
  }

  Result<void> fetch(download::DownloadItem item) {
    auto progress = std::make_shared<download::DownloadProgress>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    item.url = server.url("/file");
    return test::block_on(rt, download::download_all({std::move(item)}, client, progress, cancel, 1,
                                                     {.retry_pause = 1ms, .cancel_poll = 10ms}));
  }
};

// A folder the game folder holds may itself be a link the player made (a
// library cache shared between games): it is written into. A link below it
// was planted by whatever filled the folder: nothing is written through it.
TEST(PlannedDownloads, OnlyTheFolderThatHoldsThemMayBeALink) {
  struct Case {
    const char* name;
    std::string link;     // below the game folder, to the outside folder
    std::string planned;  // the planned target below the game folder
    bool written;         // else the download fails and the outside stays as it was
  };
  const Case cases[] = {
      {"a library's group folder", "libraries/org", "libraries/org/one/1/one-1.jar", false},
      {"a native jar's folder", "libraries/n", "libraries/n/nat.jar", false},
      {"the client jar's version folder", "versions/1.20.1", "versions/1.20.1/1.20.1.jar", false},
      {"the logging file's folder", "assets/log_configs", "assets/log_configs/log.xml", false},
      {"the asset objects", "assets/objects", "assets/objects/" + kHash.substr(0, 2) + "/" + kHash, false},
      {"the libraries folder", "libraries", "libraries/org/one/1/one-1.jar", true},
      {"the versions folder", "versions", "versions/1.20.1/1.20.1.jar", true},
      {"the assets folder", "assets", "assets/objects/" + kHash.substr(0, 2) + "/" + kHash, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Downloads d;
    auto items = d.planned();
    auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.path == d.game / c.planned; });
    ASSERT_NE(item, items.end());
    fs::create_directories((d.game / c.link).parent_path());
    fs::create_directory_symlink(d.outside, d.game / c.link);
    const auto before = test::tree_listing(d.outside);

    auto fetched = d.fetch(*item);
    if (c.written) {
      ASSERT_TRUE(fetched.has_value()) << fetched.error();
      EXPECT_EQ(test::read_file(d.outside / fs::path(c.planned).lexically_relative(c.link)), kBody);
    } else {
      EXPECT_FALSE(fetched.has_value());
      EXPECT_EQ(test::tree_listing(d.outside), before);
    }
  }
}

TEST(PlannedDownloads, AModGoesIntoALinkedModsFolderButNeverThroughALinkAtItsPlace) {
  Downloads d;
  test::write_file(d.dir / "elsewhere.jar", "not a mod");
  const std::vector<ModFile> mods{{"shared.jar", "", kHash, kBody.size(), {}},
                                  {"linked.jar", "", kHash, kBody.size(), {}}};

  // The player's own linked folder: written into, but a link found at a
  // mod's place is theirs and stays, and the game doesn't start without the
  // mod's bytes.
  const fs::path instance = d.dir / "instance";
  fs::create_directories(instance);
  fs::create_directory_symlink(d.outside, instance / "mods");
  fs::create_symlink(d.dir / "elsewhere.jar", d.outside / "linked.jar");
  test::write_file(instance / ".launcher/mods.json", R"(["linked.jar"])");
  auto plan = sync_mods(instance, mods);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), "The shared mods folder holds another linked.jar, which the launcher didn't put there. "
                          "Move it out of the mods folder, then play again.");
  EXPECT_TRUE(fs::is_symlink(d.outside / "linked.jar"));
  plan = sync_mods(instance, {mods[0]});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->downloads.size(), 1u);
  ASSERT_TRUE(d.fetch(plan->downloads[0]).has_value());
  EXPECT_EQ(test::read_file(d.outside / "shared.jar"), kBody);
  EXPECT_TRUE(fs::is_symlink(d.outside / "linked.jar"));

  // The instance's own folder: the link is replaced by the mod, never
  // written through.
  const fs::path own = d.dir / "own";
  fs::create_directories(own / "mods");
  fs::create_symlink(d.dir / "elsewhere.jar", own / "mods" / "linked.jar");
  plan = sync_mods(own, mods);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->downloads.size(), 2u);
  for (auto& item : plan->downloads) {
    auto fetched = d.fetch(item);
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
  }
  EXPECT_EQ(test::read_file(own / "mods" / "linked.jar"), kBody);
  EXPECT_FALSE(fs::is_symlink(own / "mods" / "linked.jar"));
  EXPECT_EQ(test::read_file(d.dir / "elsewhere.jar"), "not a mod");
}

}  // namespace
}  // namespace launcher::launch
