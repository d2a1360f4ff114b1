/*
 * Checks how a catalog text is read into a Catalog and written back in compact, pretty and value
 * form. The table tests hand documents to check_rows, which expects a piece of the compact form or
 * a reader error, then compares the text reader with the one that works on a parsed JSON value.
 * The other tests call the functions directly, for golden files, for comparing catalogs by
 * content, for cutting long names and for the built-in catalog. Expected texts are exact, so
 * member order, sorted keys and written nulls are all part of what is checked.
 */
#include "server/catalog_records.h"

#include <gtest/gtest.h>

#include "server/embedded_catalog.h"
#include "support/golden.h"
#include "support/repeated_text.h"

namespace launcher::server {
namespace {

// Cuts at the last occurrence, so the same words inside a value quoted earlier in the message
// survive. A message without a position comes back whole.
std::string without_position(const std::string& error) {
  auto at = error.rfind(" at line ");
  return at == std::string::npos ? error : error.substr(0, at);
}

// The compact form of a catalog given only the name n: all fourteen members in written order, with
// their defaults filled in. It is an expected result and also the document that the cutting tests
// start from.
const std::string kMinimal =
    R"({"revision":0,"name":"n","links":[],"auth":{"password":false,"offline":false,"microsoft":false,"microsoftClientId":null},)"
    R"("news":[],"profiles":[],"serverUrl":null,"mirrors":[],"update":null,"discord":null,"onlineMode":null,)"
    R"("curseforge":false,"source":"","base":null})";

// Profile members without the braces, so that a row can put more keys before or after them. They
// stand in the order in which the compact form writes them, so the same text fits both documents
// and expected results.
const std::string kCard = R"("id":"p","name":"P","gameVersion":"1.20.1","loader":"Fabric")";

struct CatalogRow {
  const char* what;
  std::string doc;
  // Accepted: a piece of the compact form that must appear in it (or the
  // whole form). Refused: "!" and the reader's error without its position.
  std::string expect;
  bool value_sees_it = true;  // false where a JSON value cannot hold the fault (a repeated key)
};

// Takes each row through both readers. A failed ASSERT returns from this function, so the rows
// after it in the same table do not run; the trace tells which row stopped it.
void check_rows(const std::vector<CatalogRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto catalog = parse_catalog(row.doc);
    if (row.expect.starts_with("!")) {
      // The message after << is built only when the assertion fails, and only then does catalog
      // hold a value to print.
      ASSERT_FALSE(catalog) << catalog_json(*catalog);
      // Dropping the first character removes the "!" mark. Rows leave the position out, but the
      // next check still requires the error to have one.
      EXPECT_EQ(without_position(catalog.error()), row.expect.substr(1));
      EXPECT_NE(catalog.error().find(" at line "), std::string::npos);
    } else {
      ASSERT_TRUE(catalog) << catalog.error();
      // A search instead of a comparison lets a row state only the piece it is about.
      EXPECT_NE(catalog_json(*catalog).find(row.expect), std::string::npos) << catalog_json(*catalog);
    }
    // The value reader decides the same.
    auto value = records::parse_value(row.doc);
    // A text that gives no JSON value leaves the second reader nothing to read, so the row ends
    // here.
    if (value && row.value_sees_it) {
      auto from = records::from_value<Catalog>(*value);
      // The two readers must agree on whether the document is accepted; the wording of their
      // errors is not compared.
      EXPECT_EQ(from.has_value(), catalog.has_value());
      if (from && catalog) {
        EXPECT_EQ(catalog_json(*from), catalog_json(*catalog));
      }
    }
  }
}

// Only the name is required at this level, and other absent members take defaults. A null is a
// different matter: the nullable members read it as absent, while lists and flags refuse it. The
// update and the news entries are carried as plain JSON of whatever type, with object keys sorted.
TEST(CatalogRecords, TopLevelMembers) {
  // A catalog may also be an array in member order, and the error then tells how many elements
  // were given: [3] has a revision but no name and reports length 1. The revision goes up to
  // 18446744073709551615, which is 2^64 - 1. One more fits no integer and is read as floating
  // point, so the error speaks of a type and not of a range. 1e3 is refused the same way, although
  // its value is whole.
  check_rows({
      {"only a name: every member written, absent ones as null", R"({"name":"n"})", kMinimal},
      {"no name", R"({"revision":1})", "!missing field `name`"},
      {"empty array", "[]", "!invalid length 0, expected struct Catalog with 14 elements"},
      {"an array of a revision only", "[3]", "!invalid length 1, expected struct Catalog with 14 elements"},
      {"an array of a revision and a name", R"([3,"n"])", R"({"revision":3,"name":"n","links":[])"},
      {"an array of fifteen elements", R"([0,"n",[],{},[],[],null,[],null,null,null,false,"",null,1])",
       "!invalid length 15, expected struct Catalog with 14 elements"},
      {"an array of all fourteen", R"([0,"n",[],{},[],[],null,[],null,null,null,true,"s",null])",
       R"("curseforge":true,"source":"s","base":null})"},
      {"unknown top-level keys are dropped", R"({"zzz":{"deep":[1,{"x":null}]},"name":"n","other":null})", kMinimal},
      {"update null", R"({"name":"n","update":null})", R"("update":null,)"},
      {"update as text", R"({"name":"n","update":"x"})", R"("update":"x",)"},
      {"update as a number", R"({"name":"n","update":5})", R"("update":5,)"},
      {"update as an object, keys sorted", R"({"name":"n","update":{"version":"2.0","notes":[{"z":1,"a":2}]}})",
       R"("update":{"notes":[{"a":2,"z":1}],"version":"2.0"},)"},
      {"curseforge null", R"({"name":"n","curseforge":null})", "!invalid type: null, expected a boolean"},
      {"mirrors null", R"({"name":"n","mirrors":null})", "!invalid type: null, expected a sequence"},
      {"links null", R"({"name":"n","links":null})", "!invalid type: null, expected a sequence"},
      {"news null", R"({"name":"n","news":null})", "!invalid type: null, expected a sequence"},
      {"a mirror that is not text", R"({"name":"n","mirrors":["a",1]})",
       "!invalid type: integer `1`, expected a string"},
      {"nullable members given null",
       R"({"name":"n","serverUrl":null,"update":null,"discord":null,"onlineMode":null,"base":null})", kMinimal},
      {"revision as a fraction", R"({"name":"n","revision":1.5})",
       "!invalid type: floating point `1.5`, expected u64"},
      {"revision negative", R"({"name":"n","revision":-1})", "!invalid value: integer `-1`, expected u64"},
      {"revision as text", R"({"name":"n","revision":"1"})", "!invalid type: string \"1\", expected u64"},
      {"revision with an exponent", R"({"name":"n","revision":1e3})",
       "!invalid type: floating point `1000.0`, expected u64"},
      {"revision at the largest value", R"({"name":"n","revision":18446744073709551615})",
       R"({"revision":18446744073709551615,)"},
      {"revision past the largest value", R"({"name":"n","revision":18446744073709551616})",
       "!invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"a named key twice", R"({"name":"n","revision":1,"revision":2})", "!duplicate field `revision`", false},
      {"not a catalog at all", R"("x")", "!invalid type: string \"x\", expected struct Catalog"},
      {"a second value after it", R"({"name":"n"} {})", "!trailing characters"},
      {"source and base are read like the rest", R"({"name":"n","source":"server","base":"https://b"})",
       R"("source":"server","base":"https://b"})"},
      {"news entries carried with sorted keys, null included", R"({"name":"n","news":[{"title":"t","id":1},null,"x"]})",
       R"("news":[{"id":1,"title":"t"},null,"x"],)"},
  });
}

// Nested records may be arrays too, and may stop early if the rest have defaults. ["l","u"] is a
// link with an empty icon, while ["l"] ends before the required url and is refused. An empty auth
// array works, since all four members have defaults.
TEST(CatalogRecords, LinksAuthAndAgents) {
  // The value [[["a.jar","u"]]] unfolds one level at a time: the outer array is onlineMode with
  // agents as its one element, the next is agents with authlib first, and the innermost gives that
  // agent its file and url. Its sha1 and size take defaults and legacy stays null. An empty
  // onlineMode is still written as an object with two null agents, unlike an absent one, which is
  // written as null.
  check_rows({
      {"a link without icon", R"({"name":"n","links":[{"url":"u","label":"l"}]})",
       R"("links":[{"label":"l","url":"u","icon":""}],)"},
      {"a link as an array", R"({"name":"n","links":[["l","u"]]})", R"("links":[{"label":"l","url":"u","icon":""}],)"},
      {"a link array of one element", R"({"name":"n","links":[["l"]]})",
       "!invalid length 1, expected struct Link with 3 elements"},
      {"a link without url", R"({"name":"n","links":[{"label":"l"}]})", "!missing field `url`"},
      {"a link icon null", R"({"name":"n","links":[{"label":"l","url":"u","icon":null}]})",
       "!invalid type: null, expected a string"},
      {"auth as an array of one flag", R"({"name":"n","auth":[true]})",
       R"("auth":{"password":true,"offline":false,"microsoft":false,"microsoftClientId":null},)"},
      {"auth as an empty array", R"({"name":"n","auth":[]})",
       R"("auth":{"password":false,"offline":false,"microsoft":false,"microsoftClientId":null},)"},
      {"auth with a client id", R"({"name":"n","auth":{"microsoft":true,"microsoftClientId":"abc"}})",
       R"("auth":{"password":false,"offline":false,"microsoft":true,"microsoftClientId":"abc"},)"},
      {"auth as text", R"({"name":"n","auth":"all"})", "!invalid type: string \"all\", expected struct AuthOptions"},
      {"onlineMode empty object", R"({"name":"n","onlineMode":{}})",
       R"("onlineMode":{"agents":{"authlib":null,"legacy":null}},)"},
      {"onlineMode empty array", R"({"name":"n","onlineMode":[]})",
       R"("onlineMode":{"agents":{"authlib":null,"legacy":null}},)"},
      {"onlineMode array of two", R"({"name":"n","onlineMode":[{},{}]})",
       "!invalid length 2, expected struct OnlineMode with 1 element"},
      {"an agent file as an empty object", R"({"name":"n","onlineMode":{"agents":{"legacy":{}}}})",
       R"("onlineMode":{"agents":{"authlib":null,"legacy":{"file":"","url":"","sha1":"","size":0}}},)"},
      {"an agent file as an array prefix", R"({"name":"n","onlineMode":[[["a.jar","u"]]]})",
       R"("onlineMode":{"agents":{"authlib":{"file":"a.jar","url":"u","sha1":"","size":0},"legacy":null}},)"},
      {"an agent sha1 null", R"({"name":"n","onlineMode":{"agents":{"authlib":{"sha1":null}}}})",
       "!invalid type: null, expected a string"},
      {"an agent size negative", R"({"name":"n","onlineMode":{"agents":{"authlib":{"size":-1}}}})",
       "!invalid value: integer `-1`, expected u64"},
      {"agents as a number", R"({"name":"n","onlineMode":{"agents":3}})",
       "!invalid type: integer `3`, expected struct Agents"},
      {"an agent as text", R"({"name":"n","onlineMode":{"agents":{"legacy":"x"}}})",
       "!invalid type: string \"x\", expected struct AgentFile"},
  });
}

// Keys other than the six named members are card keys. They are kept, even when null, and written
// after the named ones in key order, so a document with tagline before art comes back with art
// first.
TEST(CatalogRecords, ProfilesKeepTheirCardKeys) {
  // Repeated keys depend on the kind: a second hue replaces the first, but a second id is an
  // error. Unlike a link, a profile cannot be given as an array. A null loaderVersion or address
  // reads the same as an absent one, whereas a loaderVersion of a single space is kept as it is.
  check_rows({
      {"card keys after the named ones, in key order",
       R"({"name":"n","profiles":[{"tagline":"t",)" + kCard + R"(,"art":"aurora"}]})",
       R"("profiles":[{)" + kCard + R"(,"loaderVersion":null,"address":null,"art":"aurora","tagline":"t"}],)"},
      {"a card key twice keeps the later value",
       R"({"name":"n","profiles":[{)" + kCard + R"(,"hue":1,"hue":{"b":2,"a":1}}]})",
       R"(,"address":null,"hue":{"a":1,"b":2}}],)", false},
      {"a named key twice", R"({"name":"n","profiles":[{)" + kCard + R"(,"id":"q"}]})", "!duplicate field `id`",
       false},
      {"a profile as an array", R"({"name":"n","profiles":[["p","P","1.20.1","Fabric"]]})",
       "!invalid type: sequence, expected struct Profile"},
      {"a card key holding null is kept", R"({"name":"n","profiles":[{)" + kCard + R"(,"maxPlayers":null}]})",
       R"(,"address":null,"maxPlayers":null}],)"},
      {"loaderVersion and address null read as absent",
       R"({"name":"n","profiles":[{)" + kCard + R"(,"loaderVersion":null,"address":null}]})",
       R"(,"loaderVersion":null,"address":null}],)"},
      {"loaderVersion and address kept as given",
       R"({"name":"n","profiles":[{)" + kCard + R"(,"loaderVersion":" ","address":"play.example:25565"}]})",
       R"(,"loaderVersion":" ","address":"play.example:25565"}],)"},
      {"a profile without loader", R"({"name":"n","profiles":[{"id":"p","name":"P","gameVersion":"1"}]})",
       "!missing field `loader`"},
      {"a profile id as a number", R"({"name":"n","profiles":[{"id":1,"name":"P","gameVersion":"1","loader":"x"}]})",
       "!invalid type: integer `1`, expected a string"},
  });
}

// A null for the whole section means that there is none, but a null for a text inside it is
// refused. The reader passes the contents on as sent: five buttons stay five, and {pack} and
// {download} are left for others to fill.
TEST(CatalogRecords, PresenceSection) {
  // An empty section is written with empty texts, both flags false and no buttons. An unknown key
  // leaves no trace, so the row with party expects this form too.
  const std::string empty_config =
      R"("discord":{"applicationId":"","details":"","state":"","showInLauncher":false,"launcherDetails":"",)"
      R"("launcherState":"","largeImage":"","largeText":"","smallImage":"","smallText":"","showElapsed":false,)"
      R"("buttons":[]},)";
  // A button without a url gets an empty one, while a url of null is an error.
  check_rows({
      {"no discord member", R"({"name":"n"})", R"("discord":null,)"},
      {"discord null", R"({"name":"n","discord":null})", R"("discord":null,)"},
      {"discord empty: all twelve keys written", R"({"name":"n","discord":{}})", empty_config},
      {"a thirteenth key is dropped", R"({"name":"n","discord":{"party":{"size":4}}})", empty_config},
      {"a button with only a label", R"({"name":"n","discord":{"buttons":[{"label":"Join"}]}})",
       R"("buttons":[{"label":"Join","url":""}]},)"},
      {"five buttons stay whole",
       R"({"name":"n","discord":{"buttons":[{"label":"1"},{"label":"2"},{"label":"3"},{"label":"4"},{"label":"5","url":"{download}"}]}})",
       R"("buttons":[{"label":"1","url":""},{"label":"2","url":""},{"label":"3","url":""},{"label":"4","url":""},{"label":"5","url":"{download}"}]},)"},
      {"texts kept as sent, placeholders unfilled",
       R"({"name":"n","discord":{"details":"  Playing {pack} ","showElapsed":true,"applicationId":"123"}})",
       R"("discord":{"applicationId":"123","details":"  Playing {pack} ","state":"",)"},
      {"showElapsed as text", R"({"name":"n","discord":{"showElapsed":"true"}})",
       "!invalid type: string \"true\", expected a boolean"},
      {"a text given null", R"({"name":"n","discord":{"details":null}})", "!invalid type: null, expected a string"},
      {"a text given a number", R"({"name":"n","discord":{"state":1}})", "!invalid type: integer `1`, expected a string"},
      {"a text given an object", R"({"name":"n","discord":{"largeText":{}}})", "!invalid type: map, expected a string"},
      {"buttons as an object", R"({"name":"n","discord":{"buttons":{}}})", "!invalid type: map, expected a sequence"},
      {"a button as text", R"({"name":"n","discord":{"buttons":["x"]}})",
       "!invalid type: string \"x\", expected struct Button"},
      {"a button url null", R"({"name":"n","discord":{"buttons":[{"url":null}]}})",
       "!invalid type: null, expected a string"},
      {"a key twice", R"({"name":"n","discord":{"state":"a","state":"b"}})", "!duplicate field `state`", false},
      {"discord as text", R"({"name":"n","discord":"on"})", "!invalid type: string \"on\", expected struct Config"},
  });
}

TEST(CatalogRecords, PrettyFormOfAFullCatalog) {
  // The document gives name before revision and leaves out members such as the agent's url, so the
  // golden file also shows the written order and the defaults.
  auto catalog = parse_catalog(R"({"name":"N","revision":9,"links":[{"label":"Site","url":"https://s"}],
    "auth":{"password":true},"news":[{"b":1,"a":[]}],"profiles":[{)" + kCard + R"(,"tags":["x"]}],
    "serverUrl":"https://api","mirrors":["https://m"],"update":{"version":"1.0"},
    "discord":{"applicationId":"1","buttons":[{"label":"L","url":"https://d"}]},
    "onlineMode":{"agents":{"authlib":{"file":"a.jar","size":12}}},"curseforge":true,"source":"server","base":"https://b"})");
  ASSERT_TRUE(catalog) << catalog.error();
  launcher::test::expect_golden("server/golden/full_catalog.pretty.json", catalog_pretty_json(*catalog));
  // The pretty form reads back as the same catalog.
  auto back = parse_catalog(catalog_pretty_json(*catalog));
  ASSERT_TRUE(back) << back.error();
  // The compact form writes all members, so comparing two texts compares the whole catalogs.
  EXPECT_EQ(catalog_json(*back), catalog_json(*catalog));
}

// The value form sets revision, source and base to 0, empty and null, so two catalogs with the
// same content compare equal whatever their revision and wherever they came from. A change of
// content still has to show.
TEST(CatalogRecords, ValueFormIgnoresRevisionSourceAndBaseOnly) {
  // The news item, the card key hue and the presence section must be here, because the changes
  // below edit them in place; without the section, c.discord would hold nothing to write to.
  const std::string doc = R"({"name":"N","revision":1,"news":[{"id":1,"title":"a"}],
    "profiles":[{)" + kCard + R"(,"hue":10}],"update":{"version":"1.0"},"discord":{"state":"s"},"source":"cache"})";
  Catalog base = parse_catalog(doc).value();
  const nlohmann::json value = catalog_to_value(base);
  EXPECT_EQ(value["revision"], 0);
  EXPECT_EQ(value["source"], "");
  EXPECT_TRUE(value["base"].is_null());
  // A profile has the same value form inside a catalog as on its own, so values from the two calls
  // can be compared.
  EXPECT_EQ(value["profiles"][0], profile_to_value(base.profiles[0]));

  Catalog same = base;
  same.revision = 77;
  same.source = "server";
  same.base = "https://b";
  // Revision 1 against 77 and source "cache" against "server" leave no difference.
  EXPECT_EQ(catalog_to_value(same), value);

  struct Change {
    const char* what;
    std::function<void(Catalog&)> apply;
  };
  // Each change touches one thing, some of them deep inside, such as one key of a news entry. The
  // online mode gains nothing but defaults, yet that turns a null into an object and so must count
  // as a change.
  const std::vector<Change> changes = {
      {"a news entry", [](Catalog& c) { c.news[0]["title"] = "b"; }},
      {"a profile's card key", [](Catalog& c) { c.profiles[0].extra["hue"] = 11; }},
      {"a profile's loader version", [](Catalog& c) { c.profiles[0].loaderVersion = "0.15"; }},
      {"the update", [](Catalog& c) { c.update = nlohmann::json{{"version", "1.1"}}; }},
      {"the presence section", [](Catalog& c) { c.discord->state = "t"; }},
      {"the name", [](Catalog& c) { c.name = "M"; }},
      {"the mirrors", [](Catalog& c) { c.mirrors.push_back("https://m"); }},
      {"the curseforge flag", [](Catalog& c) { c.curseforge = true; }},
      {"the online mode", [](Catalog& c) { c.onlineMode.emplace(); }},
  };
  for (const auto& change : changes) {
    // Each change starts from a fresh copy; on a shared one, the first change would make all the
    // later comparisons differ as well.
    Catalog changed = base;
    change.apply(changed);
    EXPECT_NE(catalog_to_value(changed), value) << change.what;
  }
}

TEST(CatalogRecords, ProfileValueAndCardLookup) {
  Profile profile = parse_catalog(R"({"name":"n","profiles":[{"packHash":"abc","zeta":1,)" + kCard + "}]}")->profiles[0];
  // Here the keys are sorted all together, so address comes first. The compact catalog text
  // differs: it writes the named members in their own order and sorts only the card keys after
  // them.
  EXPECT_EQ(profile_to_value(profile).dump(),
            R"({"address":null,"gameVersion":"1.20.1","id":"p","loader":"Fabric","loaderVersion":null,"name":"P","packHash":"abc","zeta":1})");
  // The lookup returns a pointer that is null when there is no such card key, so this must hold
  // before the next line reads through it.
  ASSERT_NE(find_extra(profile, "packHash"), nullptr);
  EXPECT_EQ(*find_extra(profile, "packHash"), "abc");
  EXPECT_EQ(find_extra(profile, "id"), nullptr);  // named keys are members, not card keys
  EXPECT_EQ(find_extra(profile, "missing"), nullptr);
}

// The names a backend gives are cut on a character boundary, never refused:
// the catalog still shows, and the pages never hold more than 40 characters.
TEST(CatalogRecords, NamesAreCutToFortyCharacters) {
  struct Case {
    const char* what;
    std::string name;
    std::string kept;
  };
  // The limit counts characters, not bytes. 41 characters of two bytes shrink from 82 bytes to 80,
  // while 40 of four bytes stay whole at 160. In the mixed row one letter and 39 signs of three
  // bytes make 40 characters in 118 bytes, so no fixed byte count could satisfy all the rows.
  const std::vector<Case> cases = {
      {"one word of 20,000 letters", std::string(20'000, 'a'), std::string(40, 'a')},
      {"41 characters of two bytes", launcher::test::repeated("\u00e9", 41), launcher::test::repeated("\u00e9", 40)},
      {"a letter, then characters of three bytes", "a" + launcher::test::repeated("\u20ac", 45), "a" + launcher::test::repeated("\u20ac", 39)},
      {"40 characters of four bytes, kept whole", launcher::test::repeated("\U0001F600", 40), launcher::test::repeated("\U0001F600", 40)},
      {"a name of 40 letters", std::string(40, 'b'), std::string(40, 'b')},
      {"a short name", "Aurora Survival", "Aurora Survival"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = nlohmann::json::parse(kMinimal);
    // The same name goes to the catalog and to its one profile, since both are cut by the same
    // rule.
    doc["name"] = c.name;
    doc["profiles"] = {{{"id", "p"}, {"name", c.name}, {"gameVersion", "1.20.1"}, {"loader", "Fabric"}}};
    auto catalog = parse_catalog(doc.dump());
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(catalog->name, c.kept);
    ASSERT_EQ(catalog->profiles.size(), 1u);
    EXPECT_EQ(catalog->profiles[0].name, c.kept);
  }
}

// A link's label and a news item's tag and date are cut as names are; a news
// item's title and body, and anything that is not a text, come as they are.
TEST(CatalogRecords, LinkLabelsNewsTagsAndDatesAreCutToFortyCharacters) {
  auto doc = nlohmann::json::parse(kMinimal);
  const std::string long_text(20'000, 't');
  // The date repeats a pair of characters 30 times, which makes 60; the 40 that are kept are 20
  // pairs. The first of each pair, U+202E, is an invisible direction mark and counts like any
  // other character.
  doc["news"] = {{{"id", 1}, {"tag", long_text}, {"date", launcher::test::repeated("\u202e\u65e5", 30)}, {"title", long_text}, {"body", long_text}},
                 {{"id", 2}, {"tag", 5}, {"date", nullptr}},
                 "a bare text"};
  doc["links"] = {{{"label", long_text}, {"url", "https://example.org"}, {"icon", "rules"}}};
  auto catalog = parse_catalog(doc.dump());
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->news.size(), 3u);
  EXPECT_EQ(catalog->news[0]["tag"], std::string(40, 't'));
  EXPECT_EQ(catalog->news[0]["date"], launcher::test::repeated("\u202e\u65e5", 20));
  EXPECT_EQ(catalog->news[0]["title"], long_text);
  EXPECT_EQ(catalog->news[0]["body"], long_text);
  // The cut has to look at types first: this item has a number for its tag and a null date, and
  // the next entry is not an object at all, so it has no tag to look up. Neither makes the catalog
  // fail.
  EXPECT_EQ(catalog->news[1], nlohmann::json({{"id", 2}, {"tag", 5}, {"date", nullptr}}));
  EXPECT_EQ(catalog->news[2], "a bare text");
  ASSERT_EQ(catalog->links.size(), 1u);
  EXPECT_EQ(catalog->links[0].label, std::string(40, 't'));
  EXPECT_EQ(catalog->links[0].url, "https://example.org");
}

TEST(EmbeddedCatalog, ReadsAndMatchesItsGoldenForms) {
  // An edit that changes the length of the built-in text fails here, even if it only touches white
  // space that the parser skips. Change this number together with the text.
  EXPECT_EQ(embedded_catalog_text().size(), 4092u);
  auto catalog = parse_catalog(embedded_catalog_text());
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->name, "Hearthlode");
  EXPECT_TRUE(catalog->auth.password);
  EXPECT_TRUE(catalog->auth.offline);
  EXPECT_FALSE(catalog->auth.microsoft);
  EXPECT_FALSE(catalog->auth.microsoftClientId);
  EXPECT_TRUE(catalog->links.empty());

  ASSERT_EQ(catalog->profiles.size(), 4u);
  std::vector<std::string> loaders, arts;
  for (const auto& profile : catalog->profiles) {
    loaders.push_back(profile.loader);
    // Each built-in profile must have an art key that holds text, as the pointer is read through
    // at once.
    arts.push_back(find_extra(profile, "art")->get<std::string>());
    EXPECT_FALSE(profile.address);
    EXPECT_EQ(find_extra(profile, "tags")->size(), 3u);
    for (const char* key : {"tagline", "description", "category", "hue", "playersOnline", "maxPlayers", "pingMs",
                            "downloadMb", "mods", "updated"})
      EXPECT_NE(find_extra(profile, key), nullptr) << profile.id << " lacks " << key;
  }
  // Loaders and arts were gathered in document order, so moving a profile in the built-in text
  // breaks both lists.
  EXPECT_EQ(loaders, (std::vector<std::string>{"Fabric", "Fabric", "Vanilla", "Quilt"}));
  EXPECT_EQ(arts, (std::vector<std::string>{"aurora", "islands", "arena", "neon"}));

  ASSERT_EQ(catalog->news.size(), 6u);
  int about_launcher = 0;
  for (std::size_t i = 0; i < catalog->news.size(); ++i) {
    const auto& item = catalog->news[i];
    // The ids run from 1 to 6 in list order, so a seventh item would need id 7 and a new count
    // above.
    EXPECT_EQ(item["id"], i + 1);
    for (const char* key : {"tag", "title", "date", "body"}) EXPECT_TRUE(item[key].is_string()) << key;
    // Reading a const JSON object with [] requires the key to exist, so each news item must carry
    // profile, if only as null.
    if (item["profile"].is_null()) {
      ++about_launcher;
    } else {
      // An item about a profile must name the id of one in this same catalog, so changing a
      // profile's id means changing its news as well.
      EXPECT_TRUE(std::any_of(catalog->profiles.begin(), catalog->profiles.end(),
                              [&](const Profile& p) { return item["profile"] == p.id; }));
    }
  }
  EXPECT_EQ(about_launcher, 1);

  launcher::test::expect_golden("server/golden/embedded_catalog.compact.json", catalog_json(*catalog));
  launcher::test::expect_golden("server/golden/embedded_catalog.pretty.json", catalog_pretty_json(*catalog));
  // The ready-made catalog must equal a fresh parse of the built-in text, so the golden files
  // above hold for both.
  EXPECT_EQ(catalog_json(embedded_catalog()), catalog_json(*catalog));
}

}  // namespace
}  // namespace launcher::server
