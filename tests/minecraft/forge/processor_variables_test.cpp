/*
 * Checks the path from an install plan's data to the decision whether its processors must run.
 * processor_variables resolves the data into a map, expand_processor_arg puts that map into single
 * arguments, processor_outputs_ok compares expanded output paths with their digests, and
 * forge_processors_needed takes a whole plan to one answer. Where a Result is compared whole, the
 * wording of its error counts as much as a value. ForgeGame supplies paths in a fresh temporary
 * folder, and a test writes the files it needs before it calls.
 */
#include "minecraft/forge/processor_variables.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/quoted_text.h"
#include "platform/digest.h"
#include "support/file_tree.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::minecraft::forge {
namespace {

namespace fs = std::filesystem;

// Construction makes only the temporary folder; the game folder, client jar and installer are
// paths with nothing behind them yet. A test that skips writing one of them also shows that the
// call works without it.
struct ForgeGame {
  test::TempDir dir;
  // Member initializers run in declaration order, so dir has to stay above root, and root above
  // client_jar.
  fs::path root = dir / "game";
  fs::path client_jar = root / "versions/1.20.1/1.20.1.jar";
  ForgeInstall plan{.installer = dir / "installer.jar", .game_version = "1.20.1"};

  std::string lib(const std::string& relative) const { return (root / "libraries" / relative).string(); }
};

TEST(ProcessorArgs, ExpandLibrariesAndVariables) {
  ForgeGame game;
  const ProcessorVariables variables = {{"SIDE", "client"}, {"ROOT", game.root.string()}, {"X", "{SIDE}"}};
  struct Case {
    const char* name;
    std::string arg;
    Result<std::string> expanded;
  };
  // A coordinate's group dots become folders, while its classifier and extension end up in the
  // file name. In the forged name the length limit counts characters before escaping: A, the
  // newline, the 14 of "launch: forged", the escape byte and "[2J" make 1+1+14+1+3 = 20, which
  // leaves room for kQuotedChars - 20 of the letter a.
  const Case cases[] = {
      {"a coordinate in brackets", "[com.example:proc:1.0:slim@zip]",
       game.lib("com/example/proc/1.0/proc-1.0-slim.zip")},
      {"a variable inside other text", "--root={ROOT}/x", "--root=" + game.root.string() + "/x"},
      {"two variables side by side", "{SIDE}{SIDE}", "clientclient"},
      {"inserted text is not scanned again", "{X}", "{SIDE}"},
      {"an open brace without a close", "a{SIDE", "a{SIDE"},
      {"a lone close brace", "}{SIDE}}", "}client}"},
      {"brackets only at both ends count", "x[com.example:proc:1.0]", "x[com.example:proc:1.0]"},
      {"an unknown variable", "a{MISSING}b", fail("The installer's setup needs MISSING, which it doesn't say")},
      {"not a coordinate", "[proc]", fail("Bad library proc")},
      {"a coordinate leaving the libraries", "[..:..:..]", fail("Bad library ..:..:..")},
      // What the installer names reaches the player's message as one short line.
      {"an unknown variable that forges a line", "{A\nlaunch: forged\x1b[2J" + std::string(5000, 'a') + "}",
       fail("The installer's setup needs A\\nlaunch: forged\\u001b[2J" + std::string(kQuotedChars - 20, 'a') +
            "..., which it doesn't say")},
      {"a coordinate that forges a line", "[a\nb]", fail("Bad library a\\nb")},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_processor_arg(c.arg, variables, game.root), c.expanded) << c.name;
}

// The way a data value is written picks its treatment: brackets make a library path, single quotes
// are stripped, a leading slash names an installer entry, and other text stays. SIDE and ROOT are
// set by the plan here too, to show that the fixed values win over it.
TEST(ProcessorVariables, DataValuesAndTheFixedNames) {
  ForgeGame game;
  game.plan.data = {{"MAPPINGS", "[net.example:maps:1@txt]"},
                    {"LITERAL", "'0ab'"},
                    {"BINPATCH", "/data/client.lzma"},
                    {"PLAIN", "as written"},
                    {"SIDE", "server"},
                    {"ROOT", "elsewhere"}};
  // Without a work folder the installer isn't opened: no such file exists here, and the call still
  // succeeds with an empty BINPATCH.
  auto variables = processor_variables(game.plan, game.root, game.client_jar, std::nullopt);
  ASSERT_TRUE(variables) << variables.error();
  EXPECT_EQ(*variables, (ProcessorVariables{{"MAPPINGS", game.lib("net/example/maps/1/maps-1.txt")},
                                            {"LITERAL", "0ab"},
                                            {"BINPATCH", ""},  // nothing is unpacked while deciding
                                            {"PLAIN", "as written"},
                                            {"SIDE", "client"},
                                            {"MINECRAFT_JAR", game.client_jar.string()},
                                            {"MINECRAFT_VERSION", "1.20.1"},
                                            {"ROOT", game.root.string()},
                                            {"INSTALLER", game.plan.installer.string()},
                                            {"LIBRARY_DIR", (game.root / "libraries").string()}}));

  // One value that can't be resolved fails the whole call, so a caller never gets a map with an
  // entry left out.
  game.plan.data = {{"BAD", "[maps]"}};
  EXPECT_EQ(processor_variables(game.plan, game.root, game.client_jar, std::nullopt), fail("Bad library maps"));
}

// A game folder is whatever bytes its name holds: the processors get the
// paths the file system knows, not their lossy UTF-8 reading.
TEST(ProcessorVariables, PathsKeepTheBytesOfTheirNames) {
  ForgeGame game;
  // The bytes ff and fe can't occur in valid UTF-8, so a conversion on the way would change them
  // and the comparisons below would fail.
  const fs::path root = game.dir / "game\xff\xfe";
  const fs::path client_jar = root / "versions/1.20.1/1.20.1.jar";
  game.plan.data = {{"MAPPINGS", "[net.example:maps:1@txt]"}};
  auto variables = processor_variables(game.plan, root, client_jar, std::nullopt);
  ASSERT_TRUE(variables) << variables.error();
  EXPECT_EQ(variables->at("ROOT"), root.native());
  EXPECT_EQ(variables->at("LIBRARY_DIR"), (root / "libraries").native());
  EXPECT_EQ(variables->at("MINECRAFT_JAR"), client_jar.native());
  EXPECT_EQ(variables->at("MAPPINGS"), (root / "libraries/net/example/maps/1/maps-1.txt").native());
  EXPECT_EQ(expand_processor_arg("[com.example:proc:1.0]", *variables, root),
            Result<std::string>((root / "libraries/com/example/proc/1.0/proc-1.0.jar").native()));
}

TEST(ProcessorVariables, WithAWorkFolderDataEntriesAreUnpackedInsideIt) {
  ForgeGame game;
  test::write_file(game.plan.installer, test::build_zip({{"data/client.lzma", "patches"}, {"data/x", "x"}}));
  const fs::path work = game.dir / "work";
  fs::create_directories(work);
  // The leading slash only marks the value as an installer entry. It is dropped before the lookup,
  // so the archive's name is data/client.lzma and the file lands at that path under the work
  // folder.
  game.plan.data = {{"BINPATCH", "/data/client.lzma"}};
  auto variables = processor_variables(game.plan, game.root, game.client_jar, work);
  ASSERT_TRUE(variables) << variables.error();
  EXPECT_EQ(variables->at("BINPATCH"), (work / "data/client.lzma").string());
  EXPECT_EQ(test::read_file(work / "data/client.lzma"), "patches");

  struct Case {
    const char* name;
    std::string value;
    std::string message;
  };
  // Just one slash is removed, so "//etc/passwd" leaves "/etc/passwd", which is still absolute.
  // "data/../../outside" goes down one folder and up two, which would put it beside the work
  // folder.
  const Case cases[] = {
      {"an entry the installer lacks", "/data/missing", "The installer has no data/missing"},
      {"a name that climbs out", "/../outside", "The installer's entry ../outside has a name that can't be unpacked"},
      {"a name that climbs out midway", "/data/../../outside",
       "The installer's entry data/../../outside has a name that can't be unpacked"},
      {"an absolute name", "//etc/passwd", "The installer's entry /etc/passwd has a name that can't be unpacked"},
  };
  for (const auto& c : cases) {
    game.plan.data = {{"V", c.value}};
    EXPECT_EQ(processor_variables(game.plan, game.root, game.client_jar, work), fail(c.message)) << c.name;
  }
  // From work, "../outside" leads to this path, so a file here would mean that an entry was
  // written before its name was refused.
  EXPECT_FALSE(fs::exists(game.dir / "outside"));

  // The plan's data still holds the last refused name, yet the error is about the file: an
  // installer that can't be opened is reported before the entry's name.
  game.plan.installer = game.dir / "missing.jar";
  auto missing = processor_variables(game.plan, game.root, game.client_jar, work);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST(ProcessorOutputs, MatchTheDeclaredDigestWhateverItsCase) {
  ForgeGame game;
  test::write_file(game.root / "out.jar", "made");
  const std::string digest = platform::sha1_hex("made");
  std::string upper = digest;
  // std::toupper is undefined for negative values, and a plain char may be signed, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const ProcessorVariables variables = {{"ROOT", game.root.string()}, {"SHA", "'" + digest + "'"}};
  struct Case {
    const char* name;
    std::map<std::string, std::string> outputs;
    // There are three outcomes: true, false for an output that is absent or different, and an
    // error when the output can't be worked out at all.
    Result<bool> done;
  };
  const Case cases[] = {
      {"no outputs", {}, true},
      {"the digest", {{"{ROOT}/out.jar", digest}}, true},
      {"in upper case", {{"{ROOT}/out.jar", upper}}, true},
      {"one character short", {{"{ROOT}/out.jar", digest.substr(1)}}, false},
      {"another file's digest", {{"{ROOT}/out.jar", platform::sha1_hex("other")}}, false},
      {"a missing file", {{"{ROOT}/missing.jar", digest}}, false},
      {"a folder", {{"{ROOT}", digest}}, false},
      {"one of two missing", {{"{ROOT}/out.jar", digest}, {"{ROOT}/missing.jar", digest}}, false},
      {"an unknown variable", {{"{NOPE}/out.jar", digest}}, fail("The installer's setup needs NOPE, which it doesn't say")},
  };
  for (const auto& c : cases) {
    // The jar's coordinate leads to no file here; checking outputs doesn't need the processor
    // itself.
    Processor processor{.jar = "a:b:1", .outputs = c.outputs};
    EXPECT_EQ(processor_outputs_ok(processor, variables, game.root), c.done) << c.name;
  }
}

TEST(ProcessorsNeeded, OnlyWhenAProcessorWithOutputsIsNotDone) {
  ForgeGame game;
  test::write_file(game.root / "out.jar", "made");
  const std::string digest = platform::sha1_hex("made");
  const Processor done{.jar = "a:b:1", .outputs = {{"{ROOT}/out.jar", digest}}};
  const Processor no_outputs{.jar = "a:b:1"};
  const Processor missing{.jar = "a:b:1", .outputs = {{"{ROOT}/missing.jar", digest}}};
  const Processor unknown{.jar = "a:b:1", .outputs = {{"{NOPE}", digest}}};
  struct Case {
    const char* name;
    std::vector<Processor> processors;
    std::map<std::string, std::string> data;
    bool needed;
  };
  // The answer is false only if at least one processor declares outputs and all declared ones are
  // in place. A plan without a single declared output has nothing to prove it done, so it counts
  // as needed. Setup data that can't be expanded also gives true instead of an error.
  const Case cases[] = {
      {"no processors", {}, {}, true},
      {"processors without outputs run every time", {no_outputs}, {}, true},
      {"every output in place", {no_outputs, done, done}, {}, false},
      {"one output missing", {done, missing}, {}, true},
      {"an output that cannot be expanded", {done, unknown}, {}, true},
      {"data that cannot be resolved", {done}, {{"X", "[bad]"}}, true},
  };
  for (const auto& c : cases) {
    game.plan.processors = c.processors;
    game.plan.data = c.data;
    EXPECT_EQ(forge_processors_needed(game.plan, game.root, game.client_jar), c.needed) << c.name;
  }
}

}  // namespace
}  // namespace launcher::minecraft::forge
