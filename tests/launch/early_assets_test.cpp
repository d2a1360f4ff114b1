/*
 * Runs EarlyAssets against a small game folder on disk, whose version document names an asset
 * index by id, SHA-1 and address. The read is started with the game version alone; the index that
 * the resolved version names comes later, through take. A plan is given when the two agree and the
 * cached bytes fit the digest, and the refused cases each break one link of that chain. The last
 * test stops reads at different moments and measures the memory still held.
 */
#include "launch/early_assets.h"

#include <gtest/gtest.h>

#include <malloc.h>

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
using namespace std::chrono_literals;
using minecraft::meta::AssetIndexRef;

// The stream is a temporary, so the file is flushed and closed at the end of the statement and a
// read started next finds all its bytes.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Forty characters are the length of a SHA-1 in hex, so 'a' to 'd' give values of the right form
// that are easy to tell apart.
std::string hash_of(char c) { return std::string(40, c); }

// A game folder as a warm launch finds it: the version's document and its
// asset index cached.
struct WarmFolder {
  WarmFolder() {
    index_text = fmt::format(R"({{"objects":{{"a":{{"hash":"{}","size":3}},"b":{{"hash":"{}","size":3}},)"
                              R"("c":{{"hash":"{}","size":3}}}}}})",
                              hash_of('a'), hash_of('b'), hash_of('c'));
    // The digest is taken from the very text that is written, so even one added space in the
    // cached file breaks the match.
    ref = {.id = "5", .sha1 = platform::sha1_hex(index_text), .url = "https://res.example/5.json"};
    write(game() / "assets/indexes/5.json", index_text);
    write_version(ref);
  }

  fs::path game() const { return folder.path() / "minecraft"; }
  // An object lies in a folder named by the first two digits of its hash: forty a's lead to
  // assets/objects/aa/ and then the full hash.
  fs::path object(const std::string& hash) const { return game() / "assets/objects" / hash.substr(0, 2) / hash; }
  void write_version(const AssetIndexRef& named) {
    write(game() / "versions/1.20.1/1.20.1.json",
          fmt::format(R"({{"id":"1.20.1","assetIndex":{{"id":"{}","sha1":"{}","url":"{}"}}}})", named.id,
                      named.sha1, named.url));
  }

  // What a read started for the game version gives for the index `wanted`.
  std::optional<minecraft::meta::PlannedAssets> take(const std::string& game_version, AssetIndexRef wanted) {
    using Planned = std::optional<minecraft::meta::PlannedAssets>;
    // The reader is a local of the coroutine, so it stays alive while the result of take is
    // awaited.
    return test::block_on(rt, [this, game_version, wanted]() -> runtime::Task<Planned> {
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

TEST(EarlyAssets, TheIndexTheVersionNamesIsReadAndPlanned) {
  WarmFolder warm;
  auto planned = warm.take("1.20.1", warm.ref);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->index.objects.size(), 3u);
  std::set<std::string> paths;
  // The plan groups files by folder and gives bare names, so the full paths are put together here.
  // The set makes their order irrelevant.
  for (const auto& folder : planned->files)
    for (const auto& file : folder.files) paths.insert(folder.path + "/" + std::string(file.name));
  EXPECT_EQ(paths, (std::set<std::string>{warm.object(hash_of('a')).string(), warm.object(hash_of('b')).string(),
                                          warm.object(hash_of('c')).string()}));
}

// Whatever the read cannot vouch for is left to the plan, which reads the
// right index itself.
TEST(EarlyAssets, AnythingButTheIndexLookedOverGivesNothing) {
  // The folder behind this reference is deleted at once, but the reference fits each later
  // WarmFolder too, because they all write the same index text.
  const AssetIndexRef named = WarmFolder().ref;
  AssetIndexRef other_sha1 = named;
  other_sha1.sha1 = hash_of('d');
  AssetIndexRef other_url = named;
  other_url.url = "https://elsewhere.example/5.json";
  AssetIndexRef other_id = named;
  other_id.id = "6";
  // A row spoils either what is asked for or, through `change`, what lies on disk. A null `change`
  // leaves the folder as a good launch would find it.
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
      {"a cached document past any game's size", "1.20.1", named,
       [](WarmFolder& t) {
         // This document is valid JSON and names the right index. Only its padding of 5 << 20 =
         // 5,242,880 bytes sets it apart, so its size must be what refuses it.
         write(t.game() / "versions/1.20.1/1.20.1.json",
               fmt::format(R"({{"id":"1.20.1","assetIndex":{{"id":"5","sha1":"{}","url":"{}"}},"pad":"{}"}})",
                           t.ref.sha1, t.ref.url, std::string(5u << 20, ' ')));
       }},
      {"the cached index is gone", "1.20.1", named,
       [](WarmFolder& t) { fs::remove(t.game() / "assets/indexes/5.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a folder of its own, so the damage done for one cannot cause the refusal of
    // the next.
    WarmFolder fresh;
    if (c.change) c.change(fresh);
    EXPECT_FALSE(fresh.take(c.game_version, c.ref));
  }
}

// A launch that ends stops its read and waits until it let go of what it
// read: the launch gives its memory back right after.
TEST(EarlyAssets, AStoppedReadHasLetGoOfItsIndex) {
  WarmFolder warm;
  std::string objects;
  for (int i = 0; i < 40'000; ++i)
    objects += fmt::format(R"({}"minecraft/sounds/{}.ogg":{{"hash":"{:040x}","size":{}}})", i ? "," : "", i, i, i);
  const std::string index = "{\"objects\":{" + objects + "}}";
  write(warm.game() / "assets/indexes/5.json", index);
  // The document must name the digest of the new index. With the old one the large index would not
  // be accepted, and the test would not show what it is after.
  warm.write_version({.id = "5", .sha1 = platform::sha1_hex(index), .url = warm.ref.url});
  // The pauses let the stop fall at different points of the read, from hardly begun at 0 ms to
  // well under way or finished at 20 ms.
  for (const auto pause : {0ms, 2ms, 5ms, 20ms}) {
    SCOPED_TRACE(pause.count());
    // uordblks counts the bytes malloc has handed out and not got back. The limit below allows 1
    // MiB of growth, far less than the index takes, so small leftovers pass and a kept index does
    // not.
    const std::size_t before = ::mallinfo2().uordblks;
    test::block_on(warm.rt, [&]() -> runtime::Task<void> {
      EarlyAssets early(co_await boost::asio::this_coro::executor, warm.game(), "1.20.1");
      co_await runtime::sleep_for(pause);
      auto stopping = early.stop();
      co_await std::move(stopping);
    });
    // The index of 40,000 objects takes some 10 MiB once read.
    EXPECT_LT(::mallinfo2().uordblks, before + (1u << 20));
  }
}

}  // namespace
}  // namespace launcher::launch
