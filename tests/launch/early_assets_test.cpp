#include "launch/early_assets.h"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <fstream>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "platform/digest.h"
#include "support/block_on.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;
using minecraft::meta::AssetIndexRef;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string hash_of(char c) { return std::string(40, c); }

// A game folder as a warm launch finds it: the version's document and its
// asset index cached, one object in place, one of the wrong size, one gone.
struct WarmFolder {
  WarmFolder() {
    index_text = fmt::format(R"({{"objects":{{"a":{{"hash":"{}","size":3}},"b":{{"hash":"{}","size":3}},)"
                              R"("c":{{"hash":"{}","size":3}}}}}})",
                              hash_of('a'), hash_of('b'), hash_of('c'));
    ref = {.id = "5", .sha1 = platform::sha1_hex(index_text), .url = "https://res.example/5.json"};
    write(game() / "assets/indexes/5.json", index_text);
    write_version(ref);
    write(object(hash_of('a')), "abc");
    write(object(hash_of('b')), "abcd");
  }

  fs::path game() const { return folder.path() / "minecraft"; }
  fs::path object(const std::string& hash) const { return game() / "assets/objects" / hash.substr(0, 2) / hash; }
  void write_version(const AssetIndexRef& named) {
    write(game() / "versions/1.20.1/1.20.1.json",
          fmt::format(R"({{"id":"1.20.1","assetIndex":{{"id":"{}","sha1":"{}","url":"{}"}}}})", named.id,
                      named.sha1, named.url));
  }

  // What a look started for the game version gives for the index `wanted`.
  std::optional<std::vector<download::WantedFile>> take(const std::string& game_version, AssetIndexRef wanted) {
    using Missing = std::optional<std::vector<download::WantedFile>>;
    return test::block_on(rt, [this, game_version, wanted]() -> runtime::Task<Missing> {
      EarlyAssets early(co_await boost::asio::this_coro::executor, game(), game_version);
      auto taking = early.take(wanted);
      co_return co_await std::move(taking);
    });
  }

  runtime::Runtime rt{2};
  test::TempDir folder;
  std::string index_text;
  AssetIndexRef ref;
};

TEST(EarlyAssets, TheIndexTheVersionNamesGivesItsMissingObjects) {
  WarmFolder warm;
  auto missing = warm.take("1.20.1", warm.ref);
  ASSERT_TRUE(missing);
  std::set<std::string> paths;
  for (const auto& file : *missing) paths.insert(file.path);
  EXPECT_EQ(paths, (std::set<std::string>{warm.object(hash_of('b')).string(), warm.object(hash_of('c')).string()}));
}

// Whatever the look cannot vouch for is left to the plan, which reads the
// right index itself.
TEST(EarlyAssets, AnythingButTheIndexLookedOverGivesNothing) {
  const AssetIndexRef named = WarmFolder().ref;
  AssetIndexRef other_sha1 = named;
  other_sha1.sha1 = hash_of('d');
  AssetIndexRef other_url = named;
  other_url.url = "https://elsewhere.example/5.json";
  AssetIndexRef other_id = named;
  other_id.id = "6";
  const struct {
    const char* name;
    std::string game_version;
    AssetIndexRef ref;
    std::function<void(WarmFolder&)> change;
  } cases[] = {
      {"the resolved version names another digest", "1.20.1", other_sha1, nullptr},
      {"the resolved version names another address", "1.20.1", other_url, nullptr},
      {"the resolved version names another index", "1.20.1", other_id, nullptr},
      {"no cached document for the version", "1.19", named, nullptr},
      {"a game version that is no plain name", "../1.20.1", named, nullptr},
      {"the cached document is not one", "1.20.1", named,
       [](WarmFolder& t) { write(t.game() / "versions/1.20.1/1.20.1.json", "{"); }},
      {"the cached index holds other bytes than its digest", "1.20.1", named,
       [](WarmFolder& t) { write(t.game() / "assets/indexes/5.json", t.index_text + " "); }},
      {"the cached index is gone", "1.20.1", named,
       [](WarmFolder& t) { fs::remove(t.game() / "assets/indexes/5.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WarmFolder fresh;
    if (c.change) c.change(fresh);
    EXPECT_FALSE(fresh.take(c.game_version, c.ref));
  }
}

}  // namespace
}  // namespace launcher::launch
