/*
 * Checks the JSON forms of packs in both directions. Reading a packs.json text is strict, and one
 * bad pack fails the whole file, while reading the server's shared array skips bad entries and
 * trims and cuts the texts of the rest. Writing has three forms: a pretty text for the file, a
 * compact text with keys in record order, and a JSON value whose keys come out sorted. Golden
 * files and round trips tie the forms together, with sample_pack supplying the awkward strings and
 * optional fields.
 */
#include "packs/pack_records.h"

#include <optional>

#include <gtest/gtest.h>

#include "support/golden.h"
#include "support/repeated_text.h"

namespace launcher::packs {
namespace {

// One packs.json text and its outcome. The last field is a piece of text to look for in the
// compact form of the pack; left empty, the row checks just whether the text reads.
struct PackRow {
  const char* what;
  std::string text;  // a packs.json text
  bool reads;
  std::string expect_compact_of_first = "";  // when it reads and holds a pack
};

// packs.json texts: what reads, what spoils the whole file.
TEST(PackRecords, PacksFileCodec) {
  // The compact form of a pack with every field at its default. It runs from the opening to the
  // closing brace, so finding it in the output means that nothing was set.
  const std::string kEmptyPack =
      R"({"id":"","name":"","description":"","gameVersion":"","loader":"","loaderVersion":"","art":"","hue":0,)"
      R"("mods":[],"shared":false,"allFriends":false,"with":[],"updated":0,"owner":"","ownerName":null})";
  // Numbers must be plain integers within the field's range: hue stops at 65535 and updated at
  // 18446744073709551615, and 1e2 fails even though it equals 100. Missing and unknown keys are
  // fine, but a repeated key, a wrong type or a null where the field isn't optional spoils the
  // file. Around the array, white space is the one thing allowed.
  const std::vector<PackRow> rows = {
      {"no packs", "[]", true},
      {"one empty object takes every default", "[{}]", true, kEmptyPack},
      {"blank lines around the array", "\n\n \t[{}]\r\n\n", true, kEmptyPack},
      {"unknown key skipped, even a nested object", R"([{"colour":{"r":1},"hue":7}])", true,
       R"("hue":7,)"},
      {"keys differing in case are unknown", R"([{"Name":"x","gameversion":"1.0"}])", true, kEmptyPack},
      {"ownerName null is none", R"([{"ownerName":null}])", true, R"("ownerName":null)"},
      {"hue at its largest", R"([{"hue":65535}])", true, R"("hue":65535)"},
      {"updated at its largest", R"([{"updated":18446744073709551615}])", true, R"("updated":18446744073709551615)"},
      {"name null", R"([{"name":null}])", false},
      {"hue too large", R"([{"hue":65536}])", false},
      {"hue negative", R"([{"hue":-1}])", false},
      {"hue with a fraction", R"([{"hue":120.5}])", false},
      {"hue with an exponent", R"([{"hue":1e2}])", false},
      {"updated with an exponent", R"([{"updated":1E3}])", false},
      {"id twice", R"([{"id":"a","id":"b"}])", false},
      {"mod size as a string", R"([{"mods":[{"size":"12"}]}])", false},
      {"mod projectId as a number", R"([{"mods":[{"projectId":5}]}])", false},
      {"one bad pack among good ones", R"([{"name":"a"},{"name":1},{"name":"c"}])", false},
      {"with holding a number", R"([{"with":["a",1]}])", false},
      {"shared as a string", R"([{"shared":"true"}])", false},
      {"byte-order mark", "\xEF\xBB\xBF[]", false},
      {"top level object", "{}", false},
      {"top level null", "null", false},
      {"empty text", "", false},
      {"second value after the array", "[] []", false},
      {"stray character after the array", "[]x", false},
      {"pack written as an array of values", R"([["p-0123456789ab"]])", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto packs = packs_from_json_text(row.text);
    // On a mismatch the message prints what was read, or the error, so a row that reads by mistake
    // shows its result.
    ASSERT_EQ(packs.has_value(), row.reads) << (packs ? records::to_pretty(*packs) : packs.error());
    if (row.reads && !row.expect_compact_of_first.empty()) {
      ASSERT_EQ(packs->size(), 1u);
      EXPECT_NE(pack_json(packs->front()).find(row.expect_compact_of_first), std::string::npos)
          << pack_json(packs->front());
    }
  }
}

TEST(PackRecords, ReadFailuresNameTheRecord) {
  auto bad_pack = packs_from_json_text("[5]");
  ASSERT_FALSE(bad_pack);
  EXPECT_NE(bad_pack.error().find("struct Pack"), std::string::npos) << bad_pack.error();
  // The bad value sits inside a pack, yet the error must name the inner record, PackMod, which is
  // where the reading failed.
  auto bad_mod = records::from_value<Pack>(nlohmann::json::parse(R"({"mods":[true]})"));
  ASSERT_FALSE(bad_mod);
  EXPECT_NE(bad_mod.error().find("struct PackMod"), std::string::npos) << bad_mod.error();
}

// Fills a pack so that the two mods cover both states of their optional fields: the hosted one has
// a projectId but no icon or dependencyOf, and the local one is the other way round.
Pack sample_pack() {
  Pack pack;
  pack.id = "p-0123456789ab";
  // Holds characters that need different treatment in JSON: quote, backslash, tab, a two-byte
  // letter and a control character. The space after \x1f matters, because a C++ hex escape takes
  // in all hex digits that follow and would swallow the "e" of "end".
  pack.name = "Quote \" back \\ tab \t caf\u00e9 us \x1f end";
  pack.description = "a/b \x7f";
  pack.gameVersion = "1.20.1";
  pack.loader = "Fabric";
  pack.loaderVersion = "0.15.11";
  pack.art = "islands";
  pack.hue = 200;
  PackMod hosted{.id = "AANZ", .name = "Sodium", .fileName = "sodium.jar", .version = "0.5",
                 .source = "modrinth", .projectId = "AANobbMI", .url = "https://cdn.example/sodium.jar",
                 .sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709", .size = 1234, .icon = std::nullopt,
                 .dependencyOf = std::nullopt};
  PackMod local{.id = "0123456789ab", .name = "Mine", .fileName = "mine.jar", .version = "",
                .source = "local", .projectId = std::nullopt, .url = "",
                .sha1 = "0123456789abcdef0123456789abcdef01234567", .size = 0,
                .icon = "data:image/png;base64,iVBORw==", .dependencyOf = "Sodium"};
  pack.mods = {hosted, local};
  pack.shared = true;
  pack.with = {"uuid-1", "uuid-2"};
  pack.updated = 1700000000;
  return pack;
}

TEST(PackRecords, PrettyFileGolden) {
  // Covers what sample_pack leaves out: a pack with nearly everything at its default, and an
  // ownerName that is set.
  Pack bare;
  bare.id = "p-aaaaaaaaaaaa";
  bare.name = "Bare";
  bare.ownerName = "Friend";
  const std::vector<Pack> packs = {sample_pack(), bare};
  const auto text = records::to_pretty(packs);
  launcher::test::expect_golden("packs/golden/packs.pretty.json", text);
  EXPECT_EQ(records::to_pretty(std::vector<Pack>{}), "[]");
  auto back = packs_from_json_text(text);
  ASSERT_TRUE(back) << back.error();
  // Reading the written text back must give equal packs, so nothing may be lost or altered by the
  // escapes or the null fields.
  EXPECT_EQ(*back, packs);
}

TEST(PackRecords, CompactFormsGolden) {
  const Pack pack = sample_pack();
  launcher::test::expect_golden("packs/golden/pack.compact.json", pack_json(pack));
  EXPECT_EQ(pack_mods_json({}), "[]");
  // The escapes chosen for texts: two backslash escapes, a one-letter tab
  // escape, raw UTF-8, a lower-case u-escape; the solidus and DEL stay raw.
  EXPECT_NE(pack_json(pack).find(R"("Quote \" back \\ tab \t caf)" "\u00e9" R"( us \u001f end")"), std::string::npos);
  EXPECT_NE(pack_json(pack).find("\"a/b \x7f\""), std::string::npos);
}

TEST(PackRecords, ValueFormsSortKeys) {
  const Pack pack = sample_pack();
  const auto text = pack_to_value(pack).dump();
  // A JSON value keeps its object keys in sorted order, so allFriends comes first here, while the
  // compact text begins with id. Code that compares or stores the two texts can't swap one for the
  // other.
  EXPECT_TRUE(text.starts_with(R"({"allFriends":false,"art":"islands","description":)")) << text;
  EXPECT_NE(text.find(R"("owner":"","ownerName":null,"shared":true)"), std::string::npos) << text;
  EXPECT_EQ(pack_mod_to_value(pack.mods[0]).dump(),
            R"({"dependencyOf":null,"fileName":"sodium.jar","icon":null,"id":"AANZ","name":"Sodium",)"
            R"("projectId":"AANobbMI","sha1":"da39a3ee5e6b4b0d3255bfef95601890afd80709","size":1234,)"
            R"("source":"modrinth","url":"https://cdn.example/sodium.jar","version":"0.5"})");
  auto back = records::from_value<Pack>(pack_to_value(pack));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, pack);
}

// Unlike packs.json, a bad entry here is skipped by itself. The rejected ids miss the form by one
// detail each: an upper-case letter, 11 or 13 characters after the dash, or an underscore. The
// entry with hue -5 has a good id but can't be read as a pack. The order of the kept packs follows
// the array.
TEST(PackRecords, SharedPacksKeepOnlyReadablePacksWithPackIds) {
  const auto array = nlohmann::json::parse(R"([
    {"id":"p-0123456789ab","name":"kept first"},
    {"id":"P-0123456789ab"}, {"id":"p-0123456789AB"}, {"id":"p-0123456789a"},
    {"id":"p-0123456789abc"}, {"id":"p_0123456789ab"}, "p-0123456789ab", null,
    {"id":"p-zzzzzzzzzzzz","hue":-5},
    {"id":"p-999999999999","name":"kept second","shared":true}
  ])");
  auto kept = shared_packs_from_value(array);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name, "kept first");
  EXPECT_EQ(kept[1].name, "kept second");
  EXPECT_TRUE(shared_packs_from_value(nlohmann::json::array()).empty());
  // Anything but an array here, such as an object, gives an empty list and no error.
  EXPECT_TRUE(shared_packs_from_value(nlohmann::json::object()).empty());
}

// A friend's pack is held to the bounds of the player's own: its name and
// description trimmed and cut on a character boundary, its owner's name cut.
TEST(PackRecords, SharedPacksKeepTheTextsOfAnOwnPack) {
  struct Case {
    const char* what;
    nlohmann::json given;  // the pack's keys besides its id
    std::string name;
    std::string description;
    std::optional<std::string> owner_name;
  };
  // Lengths count characters, not bytes: 41 two-byte letters are cut to 40, which is 80 bytes.
  // White space goes before the cut, including the wide space U+3000, so the 41 letters behind it
  // still yield a full 40.
  const std::vector<Case> cases = {
      {"one word of 20,000 letters", {{"name", std::string(20'000, 'a')}}, std::string(40, 'a'), "", std::nullopt},
      {"41 characters of two bytes", {{"name", launcher::test::repeated("\u00e9", 41)}}, launcher::test::repeated("\u00e9", 40), "", std::nullopt},
      {"white space around, then 40 letters", {{"name", " \u3000" + std::string(41, 'n') + " "}}, std::string(40, 'n'),
       "", std::nullopt},
      {"a description of 301 letters", {{"name", "Pack"}, {"description", std::string(301, 'd')}}, "Pack",
       std::string(300, 'd'), std::nullopt},
      {"an owner's name of 20,000 letters", {{"name", "Pack"}, {"ownerName", std::string(20'000, 'o')}}, "Pack", "",
       std::string(40, 'o')},
      {"short texts", {{"name", "Pack"}, {"description", "Mods"}, {"ownerName", "Ember"}}, "Pack", "Mods",
       std::string("Ember")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pack = c.given;
    pack["id"] = "p-0123456789ab";
    auto kept = shared_packs_from_value(nlohmann::json::array({pack}));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, c.name);
    EXPECT_EQ(kept[0].description, c.description);
    EXPECT_EQ(kept[0].ownerName, c.owner_name);
  }
}

// The form is "p-" and then twelve lower-case letters or digits, not just hex digits. The last
// rejected id has twelve characters after the dash, but its final letter isn't ASCII and takes two
// bytes.
TEST(PackRecords, PackIdForm) {
  for (const char* id : {"p-0123456789ab", "p-zzzzzzzzzzzz", "p-000000000000"}) EXPECT_TRUE(is_pack_id(id)) << id;
  for (const char* id : {"", "p-", "P-0123456789ab", "p-0123456789aB", "p-0123456789a", "p-0123456789abc",
                         "p_0123456789ab", "p-01234567 9ab", "p-0123456789a\xc3\xa9"})
    EXPECT_FALSE(is_pack_id(id)) << id;
}

}  // namespace
}  // namespace launcher::packs
