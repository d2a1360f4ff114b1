/*
 * Checks how a launch's inputs become the Java command line, and the steps around it: comparing
 * versions, vetting a server address, finding where the private arguments begin and rewriting
 * options.txt. Inputs holds one set of values, which a test alters before build runs them through
 * build_game_command with a parsed version document. The command lists the memory options, the
 * document's JVM arguments, the extra and logging arguments, the main class and then the game's
 * arguments. The options.txt tests work on real files in a temporary folder.
 */
#include "launch/game_args.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;
namespace meta = minecraft::meta;

// The first two numbers are compared with the pair (1, bound): 1.5.2 gives (1, 5), which is below
// (1, 6), and 0.30 is older because 0 is below 1. The parts count as numbers, so 1.20 is not below
// 1.6. A version whose first two parts cannot be read is not older: 1.5-pre fails on "5-pre",
// while 1.4.7-rc1 is fine because its suffix stands in the third part.
TEST(VersionOlderThan, ComparesTheFirstTwoNumbers) {
  struct Case {
    const char* version;
    std::uint32_t bound;
    bool older;
  };
  const Case cases[] = {
      {"1.5.2", 6, true},   {"1.6", 6, false},   {"1.6.4", 6, false},  {"1.20", 6, false},
      {"0.30", 6, true},    {"1.12.2", 13, true}, {"1.13", 13, false}, {"1", 6, false},
      {"b1.7.3", 6, false}, {"1.RV-Pre1", 6, false}, {"+1.+5", 6, true}, {"2.0", 6, false},
      {"1.", 6, false},     {".5", 6, false},    {"1.5-pre", 6, false}, {"1.4.7-rc1", 6, true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_older_than(c.version, c.bound), c.older) << c.version << " " << c.bound;
}

// A leading dash is refused because the game could take the address for an option. A port has to
// be plain digits in the range of a port, so 0, 99999 and +80 are refused, as is a colon with
// nothing after it. After a closing bracket only a port may follow.
TEST(UsableServerAddress, KeepsAddressesAndDropsWhatCouldBeAnOption) {
  const std::pair<const char*, bool> cases[] = {
      {"mc.example.net", true},   {"mc.example.net:25566", true}, {"10.0.0.2:1", true},
      {"[::1]:25565", true},      {"[2001:db8::1]", true},        {"-Dinject=1", false},
      {"--server", false},        {"host name", false},           {"host:", false},
      {"host:99999", false},      {"host:0", false},              {"host:+80", false},
      {"", false},                {"h\nx", false},                {"[::1]x", false},
  };
  for (const auto& [address, usable] : cases)
    EXPECT_EQ(usable_server_address(std::string(address)).has_value(), usable) << address;
  EXPECT_FALSE(usable_server_address(std::nullopt).has_value());
}

// A document that does not parse fails the test with the parser's message, but an empty document
// is still returned so that the caller can go on without touching a missing value.
meta::VersionJson version_of(std::string_view json) {
  auto version = meta::version_json_from_text(json);
  EXPECT_TRUE(version.has_value()) << (version ? "" : version.error());
  return version.value_or(meta::VersionJson{});
}

// The defaults describe a complete launch without a server. The instance folder has a space in its
// name, so a command that was split after its values were filled in would show it.
struct Inputs {
  settings::Settings settings;
  GameCredentials credentials{"Steve", "u-u-i-d", "token-123", "msa"};
  LaunchPlan plan;
  std::string class_path = "/games/mc/libraries/a.jar:/games/mc/versions/1.20/1.20.jar";
  fs::path game = "/games/mc";
  fs::path instance = "/games/mc/instances/My Pack";
  fs::path natives = "/games/mc/natives/1.20";
  std::optional<std::string> server;
  std::vector<std::string> extra = {"-Dextra=1"};

  Inputs() {
    plan.asset_index_id = "5";
  }
  std::vector<std::string> build(const meta::VersionJson& version) {
    std::vector<std::string> features;
    // The quick play features are on only for an address that passes the check, so a refused one
    // such as -Dx=1 cannot bring in the document's quick play arguments.
    if (usable_server_address(server)) features.assign(std::begin(kQuickPlayFeatures), std::end(kQuickPlayFeatures));
    auto rules = rule_context_for(features);
    return build_game_command(
               {settings, credentials, version, plan, class_path, game, rules, instance, natives, server, extra})
        .args;
  }
};

// Holds one of each thing the builder has to settle: a rule on the system that fits and one that
// does not, features that are off unless asked for, an unknown placeholder and one that is never
// closed.
const char* kModern = R"({"id":"1.20","type":"snapshot","mainClass":"net.minecraft.client.main.Main",
  "arguments":{
    "game":["--username","${auth_player_name}","--gameDir","${game_directory}","--assetIndex","${assets_index_name}",
            "--tricky","${user_properties}${unknown}",
            {"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":true}}],
             "value":["--quickPlayMultiplayer","${quickPlayMultiplayer}"]},
            {"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"}],
    "jvm":[{"rules":[{"action":"allow","os":{"name":"linux"}}],"value":"-Dos=linux"},
           {"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"-Dos=windows"},
           "-Djava.library.path=${natives_directory}","-cp","${classpath}","-Dunclosed=${oops"]}})";

TEST(BuildGameArgs, AModernDocumentInItsOrder) {
  Inputs in;
  in.settings.ramMb = 4096;
  auto args = in.build(version_of(kModern));
  // The unknown placeholder leaves no text behind, so its argument comes out as {}, while the
  // unclosed one stays as it was written. The windows and demo arguments are missing because their
  // rules do not hold, and quick play because no server is set.
  EXPECT_EQ(args, (std::vector<std::string>{
                      "-Xmx4096M", "-Xms1024M", "-Dos=linux", "-Djava.library.path=/games/mc/natives/1.20", "-cp",
                      "/games/mc/libraries/a.jar:/games/mc/versions/1.20/1.20.jar", "-Dunclosed=${oops", "-Dextra=1",
                      "net.minecraft.client.main.Main", "--username", "Steve", "--gameDir",
                      "/games/mc/instances/My Pack", "--assetIndex", "5", "--tricky", "{}"}));
}

// The arguments that go into an argument file: from the first that holds a
// token worth hiding, and never later than the main class, after which Java
// reads no argument file.
TEST(PrivateArgsFrom, StartsAtTheTokenOrTheMainClassWhicheverComesFirst) {
  const char* tokens_in_game_args = R"({"id":"1.20","mainClass":"Main",
    "arguments":{"jvm":["-cp","${classpath}"],
                 "game":["--username","${auth_player_name}","--accessToken","${auth_access_token}"]}})";
  const char* token_in_a_jvm_option = R"({"id":"1.20","mainClass":"Main",
    "arguments":{"jvm":["-cp","${classpath}","-Dsession=${auth_session}","-Dafter=1"],"game":["--version","1.20"]}})";
  const char* old_form = R"({"id":"1.5.2","mainClass":"Main","minecraftArguments":"${auth_player_name} ${auth_session}"})";
  const char* no_token = R"({"id":"1.20","mainClass":"Main","arguments":{"jvm":["-cp","${classpath}"],"game":["--demo"]}})";
  struct Case {
    const char* name;
    const char* version;
    GameCredentials credentials;
    std::optional<std::string> from;  // the argument the file begins with
  };
  // A token among the game's arguments comes after the main class, so the file has to begin at
  // Main. A token in a JVM option comes earlier, and the file begins at that option, leaving only
  // what precedes it in the open. The token "0" of a legacy sign-in, an empty token and a document
  // that uses none give no starting point at all.
  const Case cases[] = {
      {"a Microsoft token among the game's arguments", tokens_in_game_args, {"Steve", "u", "ms-token", "msa"}, "Main"},
      {"a backend token for the agent", tokens_in_game_args, {"Steve", "u", "server-token", "mojang"}, "Main"},
      {"a token in a JVM option before the main class", token_in_a_jvm_option, {"Steve", "u", "tok", "msa"},
       "-Dsession=tok"},
      {"the old one-line form", old_form, {"Steve", "u", "old-token", "msa"}, "Main"},
      {"a legacy sign-in's placeholder token", tokens_in_game_args, {"Steve", "u", "0", "legacy"}, std::nullopt},
      {"an empty token", tokens_in_game_args, {"Steve", "u", "", "msa"}, std::nullopt},
      {"a document that names no token", no_token, {"Steve", "u", "ms-token", "msa"}, std::nullopt},
  };
  for (const auto& c : cases) {
    Inputs in;
    in.credentials = c.credentials;
    const auto version = version_of(c.version);
    auto rules = rule_context_for({});
    const auto command = build_game_command({in.settings, in.credentials, version, in.plan, in.class_path, in.game,
                                             rules, in.instance, in.natives, in.server, in.extra});
    // The index is checked before it is used, because the next line would otherwise read past the
    // end of the arguments.
    ASSERT_LT(command.main_class_at, command.args.size()) << c.name;
    EXPECT_EQ(command.args[command.main_class_at], "Main") << c.name;
    const auto from = private_args_from(command, c.credentials);
    EXPECT_EQ(from.has_value(), c.from.has_value()) << c.name;
    // A mismatch has already been reported above; this only keeps an empty optional from being
    // read.
    if (from && c.from) {
      EXPECT_EQ(command.args[*from], *c.from) << c.name;
    }
  }
}

TEST(BuildGameArgs, JoinsAServerThroughQuickPlayOrServerAndPort) {
  Inputs in;
  in.settings.ramMb = 1024;
  in.server = "mc.example.net:25570";
  auto quick = in.build(version_of(kModern));
  // The range of the last two arguments needs at least two to exist.
  ASSERT_GE(quick.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(quick.end() - 2, quick.end()),
            (std::vector<std::string>{"--quickPlayMultiplayer", "mc.example.net:25570"}));
  // With ramMb at 1024 the start size equals the maximum. Java refuses to start when -Xms is
  // larger than -Xmx, so it must not go higher here.
  EXPECT_EQ(quick[1], "-Xms1024M");
  EXPECT_EQ(std::count(quick.begin(), quick.end(), "--server"), 0);

  // A document without quick play gets --server and --port, split at the last colon.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"plain.example", {"--server", "plain.example", "--port", "25565"}},
      {"a.example:1234", {"--server", "a.example", "--port", "1234"}},
      {"[::1]:25570", {"--server", "::1", "--port", "25570"}},
      {"-Dx=1", {}},
  };
  // An address without a port gets 25565, and an IPv6 host loses its brackets: [::1]:25570 becomes
  // ::1 and 25570. An address that fails the check adds neither option.
  for (const auto& [server, tail] : cases) {
    in.server = server;
    auto args = in.build(version_of(R"({"id":"1.12","arguments":{"game":["--a"]}})"));
    // --a is the document's only game argument, so what follows it was added by the builder.
    std::vector<std::string> after(std::find(args.begin(), args.end(), "--a") + 1, args.end());
    EXPECT_EQ(after, tail) << server;
  }
}

TEST(BuildGameArgs, ALegacyDocumentIsSplitBeforeSubstitution) {
  Inputs in;
  in.settings.fullscreen = true;
  in.plan.logging_argument = "-Dlog4j.configurationFile=/games/mc/assets/log_configs/client.xml";
  in.credentials.user_name = "${auth_uuid}";  // an inserted value is never scanned again
  auto args = in.build(version_of(
      R"({"id":"1.5.2","minecraftArguments":"${auth_player_name}\u3000 ${auth_session}  --gameDir ${game_directory}"})"));
  // A document in the old form has no JVM arguments of its own, so the library path and the class
  // path are supplied for it. This one names no main class either and gets the usual client class.
  EXPECT_EQ(args, (std::vector<std::string>{
                      "-Xmx4096M", "-Xms1024M", "-Djava.library.path=/games/mc/natives/1.20", "-cp",
                      "/games/mc/libraries/a.jar:/games/mc/versions/1.20/1.20.jar", "-Dextra=1",
                      "-Dlog4j.configurationFile=/games/mc/assets/log_configs/client.xml",
                      "net.minecraft.client.main.Main", "${auth_uuid}", "token-123", "--gameDir",
                      "/games/mc/instances/My Pack", "--fullscreen"}));

  // arguments with an empty jvm list but game arguments: no JVM part at all.
  auto game_only = in.build(version_of(R"({"id":"x","arguments":{"game":["--g"],"jvm":[]}})"));
  // The extra and logging arguments do not come from the document, so they stay even though its
  // JVM list is empty.
  EXPECT_EQ(game_only, (std::vector<std::string>{"-Xmx4096M", "-Xms1024M", "-Dextra=1",
                                                 "-Dlog4j.configurationFile=/games/mc/assets/log_configs/client.xml",
                                                 "net.minecraft.client.main.Main", "--g", "--fullscreen"}));
}

TEST(BuildGameArgs, FillsEveryPlaceholder) {
  Inputs in;
  in.server = "s.example";
  // The document gives no type, which is why version_type is expected to be "release" below.
  auto version = version_of(R"({"id":"1.20"})");
  std::vector<std::string> features(std::begin(kQuickPlayFeatures), std::end(kQuickPlayFeatures));
  auto rules = rule_context_for(features);
  auto values = game_placeholders({in.settings, in.credentials, version, in.plan, in.class_path, in.game, rules,
                                   in.instance, in.natives, in.server, in.extra});
  // The count covers the whole table: a placeholder added or lost fails here even if no line below
  // names it.
  EXPECT_EQ(values.size(), 22u);
  EXPECT_EQ(values.at("auth_session"), "token-123");
  EXPECT_EQ(values.at("auth_xuid"), "0");
  EXPECT_EQ(values.at("clientid"), "");
  EXPECT_EQ(values.at("version_type"), "release");
  EXPECT_EQ(values.at("assets_root"), "/games/mc/assets");
  EXPECT_EQ(values.at("game_assets"), "/games/mc/assets");
  EXPECT_EQ(values.at("library_directory"), "/games/mc/libraries");
  EXPECT_EQ(values.at("classpath_separator"), ":");
  EXPECT_EQ(values.at("quickPlayPath"), "/games/mc/instances/My Pack/quickPlay/log.json");
  EXPECT_EQ(values.at("quickPlayMultiplayer"), "s.example");
  EXPECT_EQ(values.at("launcher_name"), "launcher");
  EXPECT_EQ(values.at("launcher_version"), "0.1.0");
  EXPECT_EQ(rules.os_name, "linux");
  EXPECT_EQ(rules.arch, "x86_64");
}

// A folder's name is the bytes the file system holds, UTF-8 or not: the
// game is handed those bytes, so every path it is given leads where the
// launcher wrote.
TEST(BuildGameArgs, PathsKeepTheBytesOfTheirNames) {
  // The byte e4 alone is not valid UTF-8, and e2 82 lacks the third byte its first one announces.
  // A conversion to text would replace or reject them, and escaping would alter the line break and
  // the backslash.
  const std::pair<const char*, std::string> cases[] = {
      {"a byte that is not UTF-8", "Spiele-\xe4"},
      {"a UTF-8 sequence cut short", "mc-\xe2\x82"},
      {"a line break", "mc\nfolder"},
      {"a backslash", "mc\\folder"},
  };
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    Inputs in;
    // The three folders are set together, because the instance and the natives lie inside the game
    // folder and have to carry the odd name too.
    in.game = fs::path("/games") / name;
    in.instance = in.game / "instances" / "My Pack";
    in.natives = in.game / "natives" / "1.20";
    auto version = version_of(kModern);
    auto rules = rule_context_for({});
    auto values = game_placeholders({in.settings, in.credentials, version, in.plan, in.class_path, in.game, rules,
                                     in.instance, in.natives, in.server, in.extra});
    // native() gives the path's own bytes, without the quotes and escapes that streaming a path
    // adds.
    EXPECT_EQ(values.at("natives_directory"), in.natives.native());
    EXPECT_EQ(values.at("game_directory"), in.instance.native());
    EXPECT_EQ(values.at("assets_root"), (in.game / "assets").native());
    EXPECT_EQ(values.at("library_directory"), (in.game / "libraries").native());
    auto args = in.build(version);
    // The same bytes must also survive being filled into a longer argument.
    EXPECT_NE(std::find(args.begin(), args.end(), "-Djava.library.path=" + in.natives.native()), args.end());
  }
}

TEST(SetFullscreenOption, RewritesTheOptionsFile) {
  test::TempDir dir;
  // Line ends become plain \n and a missing last one is added. Each fullscreen line is rewritten
  // where it stands, even a second one or one with an odd value; if there is none, the line goes
  // at the end. A missing file and an empty one give the same result.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"lang:en_us\r\nfullscreen:false\r\n", "lang:en_us\nfullscreen:true\n"},
      {"a:1\nb:2", "a:1\nb:2\nfullscreen:true\n"},
      {"fullscreen:false\nx:1\nfullscreen:maybe\n", "fullscreen:true\nx:1\nfullscreen:true\n"},
      {std::nullopt, "fullscreen:true\n"},
      {"", "fullscreen:true\n"},
  };
  int n = 0;
  for (const auto& [before, after] : cases) {
    // Each row has its own folder, so the row without a file really starts without one.
    const auto instance = dir / ("instance" + std::to_string(n++));
    const auto file = instance / "options.txt";
    std::filesystem::create_directories(instance);
    if (before) test::write_file(file, *before);
    ASSERT_TRUE(set_fullscreen_option(instance).has_value());
    EXPECT_EQ(test::read_file(file), after);
  }
  // A missing options file is made, but a missing folder is an error and is not created.
  EXPECT_FALSE(set_fullscreen_option(dir / "missing-folder").has_value());
  // A file that cannot be read fails with the system's own text for it.
  std::filesystem::create_directories(dir / "folder" / "options.txt");
  EXPECT_EQ(set_fullscreen_option(dir / "folder"), fail("Is a directory"));
}

// A link planted at the profile's folder after the launch made it: the
// options file it leads to is neither written nor made.
TEST(SetFullscreenOption, ALinkInPlaceOfTheProfilesFolderIsNotWrittenThrough) {
  test::TempDir dir;
  using Options = std::optional<std::string>;
  // The first round shows that an existing file is not overwritten, the second that no new one
  // appears behind the link.
  for (const Options& theirs : {Options("fullscreen:false\n"), Options()}) {
    SCOPED_TRACE(theirs ? "an options file there" : "none there");
    // The link from the first round has to go, or making it again would fail. remove_all takes
    // away a link itself and does not follow it.
    std::filesystem::remove_all(dir / "elsewhere");
    std::filesystem::remove_all(dir / "instances");
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(dir / "instances");
    if (theirs) test::write_file(dir / "elsewhere/options.txt", *theirs);
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "instances/p");

    EXPECT_FALSE(set_fullscreen_option(dir / "instances/p").has_value());
    if (theirs) EXPECT_EQ(test::read_file(dir / "elsewhere/options.txt"), *theirs);
    else EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
  }
}

// A linked options.txt is the player's arrangement: neither replaced by a
// copy nor written through.
TEST(SetFullscreenOption, LeavesALinkedOptionsFileAlone) {
  test::TempDir dir;
  test::write_file(dir / "shared/options.txt", "fullscreen:false\n");
  std::filesystem::create_directories(dir / "instance");
  std::filesystem::create_symlink(dir / "shared/options.txt", dir / "instance/options.txt");

  // The refusal comes back as an error with its reason, so a caller can tell it from a file that
  // was rewritten.
  EXPECT_EQ(set_fullscreen_option(dir / "instance"), fail("it is a link, so it is left as it is"));
  // Both ends are checked: the link still being there rules out a replacement by a new file, and
  // the unchanged text behind it rules out a write through the link.
  EXPECT_EQ(std::filesystem::read_symlink(dir / "instance/options.txt"), dir / "shared/options.txt");
  EXPECT_EQ(test::read_file(dir / "shared/options.txt"), "fullscreen:false\n");
}

}  // namespace
}  // namespace launcher::launch
