/*
 * Checks how a stored modpack becomes a card: the pack hash, the size in megabytes, the tagline,
 * art and hue, and then lookup by id and the listing of own and shared packs. The hash and card
 * tests build a Pack in memory and call the functions directly. The lookup and listing tests work
 * on the app state of a PacksEnv, which has to be filled first: own packs go in through
 * store_own_packs, friends' packs by signing in, routing GET /api/packs on the fake server and
 * running refresh_shared_packs.
 */
#include "packs/pack_profile.h"

#include <gtest/gtest.h>

#include "packs/packs_env.h"
#include "support/golden.h"

namespace launcher::packs {
namespace {

using launcher::test::Reply;
using test::PacksEnv;
using test::store_own_packs;

// Sets the three mod fields these tests vary: the hash depends on sha1 and source, the size in
// megabytes on size. The rest keep their defaults.
PackMod profile_mod(std::string sha1, std::string source, std::uint64_t size = 0) {
  PackMod m;
  m.sha1 = std::move(sha1);
  m.source = std::move(source);
  m.size = size;
  return m;
}

// The id is the same for every pack built here, so a test that stores several packs must give them
// ids of their own.
Pack pack_of(std::string game, std::string loader, std::string loader_version, std::vector<PackMod> mods = {}) {
  Pack p;
  p.id = "p-0123456789ab";
  p.name = "Pack";
  p.gameVersion = std::move(game);
  p.loader = std::move(loader);
  p.loaderVersion = std::move(loader_version);
  p.mods = std::move(mods);
  return p;
}

// The expected values are 16 hex digits, where a full SHA-1 has 40. Changing the separator, the
// field order or the treatment of mods changes the hash of every affected pack, so it would no
// longer match what others compute.
TEST(PackHash, MatchesOtherLaunchers) {
  // Reference values from sha1sum of the hashed text.
  EXPECT_EQ(pack_hash(pack_of("1.20.1", "Fabric", "0.15.11")), "433541f054553d23");
  EXPECT_EQ(pack_hash(pack_of("1.21.1", "Vanilla", "")), "4f741c9385b951e2");
  // "1.20.1|Fabric|0.15.11|aaa,bbb,bbb": sorted, duplicates kept, local and only exactly "local" left out.
  EXPECT_EQ(pack_hash(pack_of("1.20.1", "Fabric", "0.15.11",
                              {profile_mod("bbb", "modrinth"), profile_mod("zzz", "local"), profile_mod("aaa", ""), profile_mod("bbb", "Local")})),
            "881482d53ad8197a");
}

TEST(PackHash, DependsOnWhatFriendsMustShare) {
  // Each variant below starts as a copy of this pack and changes one thing, so a differing hash
  // can be traced to that change. Mod order and local mods must not count; the loader version
  // must.
  const auto base = pack_of("1.20.1", "Fabric", "0.15.11", {profile_mod("a1", "modrinth"), profile_mod("b2", "curseforge")});
  auto reordered = base;
  std::swap(reordered.mods[0], reordered.mods[1]);
  EXPECT_EQ(pack_hash(reordered), pack_hash(base));
  auto with_local = base;
  with_local.mods.push_back(profile_mod("c3", "local"));
  EXPECT_EQ(pack_hash(with_local), pack_hash(base));
  auto other_loader = base;
  other_loader.loaderVersion = "0.15.12";
  EXPECT_NE(pack_hash(other_loader), pack_hash(base));
  // One sha1 is a prefix of the other here. Both lists must sort to "a", "a1" before joining,
  // whichever came first in the pack.
  auto prefix = base;
  prefix.mods = {profile_mod("a", "modrinth"), profile_mod("a1", "modrinth")};
  auto swapped = base;
  swapped.mods = {profile_mod("a1", "modrinth"), profile_mod("a", "modrinth")};
  EXPECT_EQ(pack_hash(prefix), pack_hash(swapped));
}

TEST(PackCard, ModsMbRoundsUp) {
  // Sizes are summed before rounding up to units of 1048576 bytes: 1048575 + 1 gives exactly 1,
  // where rounding each mod would give 2. The last case sums to 2^65 - 2 bytes, which rounds up to
  // 2^45 = 35184372088832, so the total must not wrap or stop at 64 bits.
  const std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>> cases = {
      {{}, 0}, {{0}, 0}, {{1}, 1}, {{1048576}, 1}, {{1048577}, 2}, {{1048575, 1}, 1}, {{1048575, 2}, 2},
      {{UINT64_MAX, UINT64_MAX}, 35184372088832}};
  for (const auto& [sizes, mb] : cases) {
    Pack p = pack_of("1.20.1", "Fabric", "");
    for (auto s : sizes) p.mods.push_back(profile_mod("x", "modrinth", s));
    EXPECT_EQ(mods_mb(p), mb) << ::testing::PrintToString(sizes);
    auto card = pack_profile(p, true);
    EXPECT_EQ(card.extra.at("modsMb"), mb);
    EXPECT_EQ(card.extra.at("downloadMb"), mb);
  }
}

TEST(PackCard, OwnerArtHueAndLoaderVersion) {
  struct Case {
    const char* what;
    // Passed to pack_profile as its second argument. It decides between "By You" and a friend's
    // tagline, and the category; an empty owner doesn't make a pack the player's own.
    bool own;
    std::string owner;
    std::optional<std::string> owner_name;
    std::string art;
    std::uint16_t hue;
    std::string tagline, category, shown_art;
    int shown_hue;
  };
  // The hue is taken modulo 360, so 359 stays, 400 becomes 40 and 720 becomes 0. Art names outside
  // the known set, matched by case, fall back to "aurora". An owner name that is present but empty
  // is kept, which leaves two spaces in the tagline; "A friend" stands in when there is no name at
  // all.
  const std::vector<Case> cases = {
      {"own pack", true, "", std::nullopt, "neon", 359, "By You \u00b7 1 mods", "My modpacks", "neon", 359},
      {"friend with a name", false, "uuid", "Alex", "space", 400, "By Alex \u00b7 1 mods", "Shared with you", "aurora",
       40},
      {"friend with an empty name", false, "uuid", "", "", 720, "By  \u00b7 1 mods", "Shared with you", "aurora", 0},
      {"friend without a name", false, "uuid", std::nullopt, "Arena", 0, "By A friend \u00b7 1 mods",
       "Shared with you", "aurora", 0},
      {"friend's pack with an empty owner", false, "", "Bo", "neon", 0, "By Bo \u00b7 1 mods", "Shared with you",
       "neon", 0},
      {"friend's pack with an empty owner and no name", false, "", std::nullopt, "neon", 0,
       "By A friend \u00b7 1 mods", "Shared with you", "neon", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The one mod is local and still counts as "1 mods" in the tagline, although the pack hash
    // leaves such mods out.
    Pack p = pack_of("1.20.1", "Fabric", "", {profile_mod("x", "local")});
    p.owner = c.owner;
    p.ownerName = c.owner_name;
    p.art = c.art;
    p.hue = c.hue;
    auto card = pack_profile(p, c.own);
    EXPECT_EQ(card.extra.at("tagline"), c.tagline);
    EXPECT_EQ(card.extra.at("category"), c.category);
    EXPECT_EQ(card.extra.at("art"), c.shown_art);
    EXPECT_EQ(card.extra.at("hue"), c.shown_hue);
    EXPECT_EQ(card.extra.at("own"), c.own);
    // The empty loader version of the pack turns into no value on the card, not into an empty
    // string.
    EXPECT_EQ(card.loaderVersion, std::nullopt);
  }
}

// Compares the whole serialised card, so a key that is added, renamed or dropped shows up even
// when no other test looks at it.
TEST(PackCard, GoldenValue) {
  Pack p = pack_of("1.20.1", "Fabric", "0.15.11", {profile_mod("aaa", "modrinth", 5), profile_mod("bbb", "local", 2000000)});
  p.description = "Light and quick";
  p.art = "islands";
  p.hue = 120;
  p.shared = true;
  launcher::test::expect_golden("packs/golden/card.json", server::profile_to_value(pack_profile(p, true)).dump(2));
}

nlohmann::json catalog_with_profile(const std::string& id) {
  return {{"profiles", nlohmann::json::array({{{"id", id}, {"name", "Catalog entry"}, {"gameVersion", "1.20.1"},
                                               {"loader", "Fabric"}}})}};
}

// The ids overlap on purpose: ...0c is in the catalog and among the own packs, ...0d is an own and
// a shared pack, ...0e is shared alone and ...0f is nowhere. The name that comes back tells which
// source won.
TEST(FindProfile, CatalogThenOwnThenShared) {
  PacksEnv env;
  // The same catalog cached and served, whichever the lookup meets first.
  env.env.write_data_file("catalog.json", server::test::catalog_text(catalog_with_profile("p-00000000000c")));
  env.fake.route("GET", "/api/launcher", server::test::catalog_reply(catalog_with_profile("p-00000000000c")));
  Pack own = pack_of("1.20.1", "Fabric", "");
  own.name = "own";
  own.id = "p-00000000000c";
  Pack own2 = own;
  own2.id = "p-00000000000d";
  ASSERT_TRUE(store_own_packs(env.app(), {own, own2}));
  env.env.sign_in("tok");
  env.fake.route("GET", "/api/packs",
                 Reply::json(200, {{"shared",
                                    {{{"id", "p-00000000000d"}, {"name", "friend twin"}},
                                     {{"id", "p-00000000000e"}, {"name", "friend"}, {"packHash", "x"}}}}}));
  // The friends' packs reach the app state through this call, so it has to finish before the
  // lookups below.
  env.run(refresh_shared_packs(env.app()));

  EXPECT_EQ(find_profile(env.app(), "p-00000000000c")->name, "Catalog entry");
  EXPECT_EQ(find_profile(env.app(), "p-00000000000d")->name, "own");
  auto friends = find_profile(env.app(), "p-00000000000e");
  ASSERT_TRUE(friends);
  EXPECT_EQ(friends->name, "friend");
  // The server sent "x" as packHash. The card must carry the hash worked out from the pack itself.
  EXPECT_EQ(friends->extra.at("packHash"), pack_hash(find_pack(env.app(), "p-00000000000e")->pack));
  EXPECT_FALSE(find_profile(env.app(), "p-00000000000f"));

  // A launch keeps the pack behind the card, and only when the card is a pack's.
  EXPECT_FALSE(find_playable(env.app(), "p-00000000000c")->pack) << "the catalog's card";
  // This id also belongs to a friend's pack, so the own flag and the name together show that the
  // player's pack was chosen.
  auto own_pack = find_playable(env.app(), "p-00000000000d");
  ASSERT_TRUE(own_pack && own_pack->pack);
  EXPECT_TRUE(own_pack->pack->own);
  EXPECT_EQ(own_pack->pack->pack.name, "own");
  auto shared_pack = find_playable(env.app(), "p-00000000000e");
  ASSERT_TRUE(shared_pack && shared_pack->pack);
  EXPECT_FALSE(shared_pack->pack->own);
  EXPECT_EQ(shared_pack->profile.name, "friend");
}

// B is stored before A, and the friend's id sorts ahead of both. The expected order B, A, F
// therefore can't come from sorting by id or name.
TEST(PacksList, OwnInFileOrderThenShared) {
  PacksEnv env;
  Pack b = pack_of("1.20.1", "Fabric", "");
  b.id = "p-00000000000b";
  b.name = "B";
  Pack a = b;
  a.id = "p-00000000000a";
  a.name = "A";
  ASSERT_TRUE(store_own_packs(env.app(), {b, a}));
  env.env.sign_in("tok");
  env.fake.route("GET", "/api/packs",
                 Reply::json(200, {{"shared", {{{"id", "p-000000000001"}, {"name", "F"}, {"owner", "u"}}}}}));
  env.run(refresh_shared_packs(env.app()));
  auto cards = packs_list(env.app());
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 3u);
  EXPECT_EQ((*cards)[0]["name"], "B");
  EXPECT_EQ((*cards)[1]["name"], "A");
  EXPECT_EQ((*cards)[2]["name"], "F");
  EXPECT_EQ((*cards)[2]["own"], false);
  EXPECT_EQ((*cards)[0]["playerPack"], true);

  auto mine = pack_get(env.app(), "p-00000000000a");
  ASSERT_TRUE(mine);
  // pack_get hands back the pack's compact JSON, and does so for own packs; a friend's pack is in
  // the list but gets an error here.
  EXPECT_EQ(mine->text, pack_json(a));
  EXPECT_EQ(pack_get(env.app(), "p-000000000001"), fail("That modpack isn't yours"));
}

TEST(PacksList, ACardThatCannotBeWrittenIsLeftOut) {
  PacksEnv env;
  Pack bad = pack_of("1.20.1", "Fabric", "");
  // The byte 0xff can't occur in UTF-8, and the JSON library refuses to dump such a string. One
  // such pack must not cost the player the rest of the list.
  bad.name = "broken \xff name";
  Pack good = bad;
  good.id = "p-00000000000b";
  good.name = "good";
  // Puts the packs straight into the app state, so the broken name needn't pass through a
  // packs.json text first.
  env.app().state<Packs>().replace_own({bad, good});
  auto cards = packs_list(env.app());
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 1u);
  EXPECT_EQ((*cards)[0]["name"], "good");
}

}  // namespace
}  // namespace launcher::packs
