/*
 * Feeds small version documents to the JSON readers and checks what they accept, how they word a
 * failure and which values they keep. A table of cases goes through the reader that takes a URL
 * and text and, where a parsed JSON value can express the case, through the one that takes such a
 * value; the two must agree on verdict and content. Two further tests use the reader that takes
 * text alone, to check defaults and the exact shape of arguments and sizes.
 */
#include "minecraft/meta/version_json.h"

#include <gtest/gtest.h>

#include "minecraft/meta/metadata_cache.h"

namespace launcher::minecraft::meta {
namespace {

// An empty error string differs from nullptr: the document must still fail, but any wording will
// do, since an empty string is found in every message.
struct ReaderCase {
  const char* name;
  std::string text;
  const char* error;  // nullptr: the document reads; else a part of the failure
  bool text_only = false;  // a JSON value cannot hold what the text does (a repeated key, bad syntax)
};

// Writes the comma after the id itself, so rest must hold at least one member; an empty rest would
// leave a trailing comma, which is not valid JSON.
std::string with_id(std::string_view rest) { return std::string(R"({"id":"1.20",)") + std::string(rest) + "}"; }

// Serves as the client download and as a library's artifact and classifier, which all read from
// the same three keys.
const std::string kArtifact = R"({"url":"https://x/c.jar","sha1":"ab","size":5})";

// Every case goes through both readers, which must agree.
TEST(VersionJsonReader, BothReadersGiveTheSameVerdict) {
  // Some rules show only when cases are compared. Null reads as absent for optional parts such as
  // mainClass, but fails for libraries, a library's rules and the jvm list. A repeated known key
  // fails, a repeated unknown key is skipped, and a repeated feature keeps its later state. A rule
  // without action is reported as a missing field inside a library, yet inside an argument any
  // fault becomes the one message about Arg, because the entry then fits neither the plain nor the
  // ruled form.
  const std::vector<ReaderCase> cases = {
      {"only an id reads", R"({"id":"1.20"})", nullptr},
      {"an empty object misses id", "{}", "missing field `id`"},
      {"a null id is the wrong type", R"({"id":null})", "invalid type"},
      {"a numeric id is the wrong type", R"({"id":7})", "invalid type"},
      {"libraries null fails", with_id(R"("libraries":null)"), "invalid type"},
      {"optional parts given as null read as none",
       with_id(R"("mainClass":null,"type":null,"minecraftArguments":null,"arguments":null,"assetIndex":null,)"
               R"("downloads":null,"javaVersion":null,"logging":null)"),
       nullptr},
      {"downloads without client", with_id(R"("downloads":{})"), "missing field `client`"},
      {"downloads with a null client", with_id(R"("downloads":{"client":null})"), "invalid type"},
      {"javaVersion without component", with_id(R"("javaVersion":{})"), "missing field `component`"},
      {"javaVersion keys beside component are skipped", with_id(R"("javaVersion":{"component":"j","major":17})"),
       nullptr},
      {"an empty logging reads", with_id(R"("logging":{})"), nullptr},
      {"a logging client without argument", with_id(R"("logging":{"client":{"file":{"id":"a","sha1":"b","size":1,"url":"u"}}})"),
       "missing field `argument`"},
      {"a logging client without file", with_id(R"("logging":{"client":{"argument":"x"}})"), "missing field `file`"},
      {"a logging file without size", with_id(R"("logging":{"client":{"argument":"x","file":{"id":"a","sha1":"b","url":"u"}}})"),
       "missing field `size`"},
      {"a negative logging size", with_id(R"("logging":{"client":{"argument":"x","file":{"id":"a","sha1":"b","size":-1,"url":"u"}}})"),
       "u64"},
      {"a fractional logging size", with_id(R"("logging":{"client":{"argument":"x","file":{"id":"a","sha1":"b","size":1.5,"url":"u"}}})"),
       "u64"},
      {"assetIndex with further keys", with_id(R"("assetIndex":{"id":"5","sha1":"s","url":"u","totalSize":9})"), nullptr},
      {"assetIndex without sha1", with_id(R"("assetIndex":{"id":"5","url":"u"})"), "missing field `sha1`"},
      {"unknown keys at every level are skipped",
       with_id(R"("x":[1,{"y":null}],"assetIndex":{"id":"5","sha1":"s","url":"u","z":{}},)"
               R"("downloads":{"client":)" + kArtifact + R"(,"server":7},"logging":{"w":1})"),
       nullptr},
      {"id given twice", R"({"id":"a","id":"b"})", "duplicate field `id`", true},
      {"an unknown key given twice", R"({"id":"a","q":1,"q":2})", nullptr, true},
      {"a second value after the document", R"({"id":"a"} {"id":"b"})", "", true},
      {"white space around the document", " \n{\"id\":\"a\"}\r\n\t ", nullptr},
      {"the array form is refused", R"(["1.20"])", "invalid type"},
      {"a plain and a ruled argument", with_id(R"("arguments":{"game":["--demo",{"rules":[{"action":"allow"}],"value":["a","b"]}]})"),
       nullptr},
      {"a numeric argument", with_id(R"("arguments":{"game":[3]})"), "data did not match any variant of untagged enum Arg"},
      {"an argument object without rules", with_id(R"("arguments":{"jvm":[{"value":"x"}]})"),
       "data did not match any variant of untagged enum Arg"},
      {"an argument object without value", with_id(R"("arguments":{"jvm":[{"rules":[]}]})"),
       "data did not match any variant of untagged enum Arg"},
      {"a value list holding a number", with_id(R"("arguments":{"jvm":[{"rules":[],"value":["a",1]}]})"),
       "data did not match any variant of untagged enum Arg"},
      {"a rule without action inside an argument", with_id(R"("arguments":{"jvm":[{"rules":[{}],"value":"a"}]})"),
       "data did not match any variant of untagged enum Arg"},
      // Inside an argument entry the strict rules hold as everywhere else.
      {"rules given twice in an argument", with_id(R"("arguments":{"jvm":[{"rules":[],"rules":[],"value":"a"}]})"),
       "data did not match any variant of untagged enum Arg", true},
      {"value given twice in an argument", with_id(R"("arguments":{"jvm":[{"rules":[],"value":"a","value":"b"}]})"),
       "data did not match any variant of untagged enum Arg", true},
      {"action given twice in an argument's rule",
       with_id(R"("arguments":{"game":[{"rules":[{"action":"allow","action":"disallow"}],"value":"a"}]})"),
       "data did not match any variant of untagged enum Arg", true},
      {"an os name given twice in an argument's rule",
       with_id(R"("arguments":{"game":[{"rules":[{"action":"allow","os":{"name":"a","name":"b"}}],"value":"a"}]})"),
       "data did not match any variant of untagged enum Arg", true},
      {"an unknown key given twice in an argument is skipped",
       with_id(R"("arguments":{"game":[{"rules":[{"action":"allow","os":{"v":1,"v":2}}],"value":"a","q":1,"q":2}]})"),
       nullptr, true},
      {"a feature given twice keeps its later state",
       with_id(R"("arguments":{"game":[{"rules":[{"action":"allow","features":{"f":true,"f":false}}],"value":"a"}]})"),
       nullptr, true},
      {"arguments with only game", with_id(R"("arguments":{"game":[]})"), nullptr},
      {"a null jvm list", with_id(R"("arguments":{"jvm":null})"), "invalid type"},
      {"a library without name", with_id(R"("libraries":[{"url":"https://m"}])"), "missing field `name`"},
      {"an artifact without url", with_id(R"("libraries":[{"name":"g:a:1","downloads":{"artifact":{"path":"p"}}}])"),
       "missing field `url`"},
      {"library rules null", with_id(R"("libraries":[{"name":"g:a:1","rules":null}])"), "invalid type"},
      {"a library rule without action", with_id(R"("libraries":[{"name":"g:a:1","rules":[{"os":{"name":"linux"}}]}])"),
       "missing field `action`"},
      {"a negative library size", with_id(R"("libraries":[{"name":"g:a:1","size":-4}])"), "u64"},
      {"a library of the wrong shape names its record", with_id(R"("libraries":["g:a:1"])"), "struct Library"},
      {"a full library reads",
       with_id(R"("libraries":[{"name":"g:a:1","url":"https://m/","sha1":"s","size":3,"natives":{"linux":"natives-linux"},)"
               R"("extract":{"exclude":["META-INF/"]},"rules":[{"action":"allow","os":{"name":"linux","version":"^5"}}],)"
               R"("downloads":{"artifact":)" + kArtifact + R"(,"classifiers":{"natives-linux":)" + kArtifact + "}}}]"),
       nullptr},
  };
  for (const auto& c : cases) {
    // Names the case in a failure. The ASSERT checks below return from the whole test, so the
    // cases after a failed one do not run.
    SCOPED_TRACE(c.name);
    auto from_text = parse_version_json("https://meta.example/v/1.json", c.text);
    // Tests the pointer and not the text, so a case with an empty error string still takes the
    // failing branch.
    if (c.error) {
      ASSERT_FALSE(from_text.has_value());
      // Of the URL passed in, the message shows the host alone, without its path.
      EXPECT_TRUE(from_text.error().starts_with("Bad metadata from meta.example: ")) << from_text.error();
      EXPECT_NE(from_text.error().find(c.error), std::string::npos) << from_text.error();
    } else {
      ASSERT_TRUE(from_text.has_value()) << from_text.error();
    }
    // Must come before the parse below: nlohmann::json keeps only the last of two equal keys,
    // which would hide the repetition, and throws on a second value after the document.
    if (c.text_only) continue;
    auto value = nlohmann::json::parse(c.text);
    auto from_value = version_json_from_value(value);
    // Stops the test on a disagreement. Past this line a failure of the value reader implies that
    // c.error is set, which the search in the else branch relies on.
    ASSERT_EQ(from_value.has_value(), from_text.has_value());
    if (from_value) {
      // Agreeing that a document reads is not enough; both readers must fill every compared field
      // alike.
      EXPECT_EQ(*from_value, *from_text);
    } else {
      EXPECT_NE(from_value.error().find(c.error), std::string::npos) << from_value.error();
      // The value reader is given no URL, so it has no host to name and its message must come
      // without that prefix.
      EXPECT_EQ(from_value.error().find("Bad metadata"), std::string::npos);
    }
  }
}

// Compares with a VersionJson whose other members keep their defaults, so a reader that filled in
// a value for an absent key would fail here.
TEST(VersionJsonReader, ADocumentWithOnlyAnIdHasNothingElse) {
  auto version = version_json_from_text(R"({"id":"1.20"})");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, VersionJson{.id = "1.20"});
}

// The three game entries cover the forms an argument can take: a plain string, rules with a single
// string, and rules with a list.
TEST(VersionJsonReader, KeepsArgumentShapesAndLibraryFields) {
  auto version = version_json_from_text(with_id(
      R"("arguments":{"game":["--a",{"rules":[{"action":"allow","features":{"f":true}}],"value":"v"},)"
      R"({"rules":[],"value":[]}]},"libraries":[{"name":"g:a:1","size":18446744073709551615}])"));
  ASSERT_TRUE(version.has_value()) << version.error();
  const auto& game = version->arguments->game;
  // Has to be an ASSERT, because the lines below index the first three entries without a check of
  // their own.
  ASSERT_EQ(game.size(), 3u);
  EXPECT_EQ(std::get<std::string>(game[0].entry), "--a");
  // std::get throws if the entry was read as the other alternative, so the access itself checks
  // the shape.
  const auto& one = std::get<Arg::Ruled>(game[1].entry);
  EXPECT_EQ(std::get<std::string>(one.value), "v");
  EXPECT_EQ(one.rules[0].features->at("f"), true);
  // An empty list must stay a list: it may not turn into an empty string, nor may the entry be
  // dropped for having no rules and no values.
  EXPECT_TRUE(std::get<std::vector<std::string>>(std::get<Arg::Ruled>(game[2].entry).value).empty());
  // The document gives only game, and the absent jvm reads as an empty list, whereas the table
  // above shows that a null one is refused.
  EXPECT_TRUE(version->arguments->jvm.empty());
  // This is 2^64 - 1, the largest value an unsigned 64-bit size can hold. A reader that went
  // through a double would round it to 2^64, and a signed one could not represent it.
  EXPECT_EQ(version->libraries[0].size, 18446744073709551615ull);
}

}  // namespace
}  // namespace launcher::minecraft::meta
