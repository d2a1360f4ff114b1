// The headless harness answers a scripted session through the launcher's own
// start-up and command table.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "main/endpoints_file.h"
#include "support/fake_http_server.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using nlohmann::json;

// Puts `value` in even when it is null, since a comparison tells a null value from a missing one:
// `log_frontend` has to match `ok(nullptr)`, not just report success.
json ok(json value) { return {{"ok", true}, {"value", std::move(value)}}; }
// The whole error text is compared, so a change of wording in the launcher shows up here as a
// failed test.
json failed(std::string message) { return {{"ok", false}, {"error", std::move(message)}}; }

// The answer without its id, for comparison.
json outcome(const std::optional<json>& line) {
  // A plain string equals none of the objects that `ok` and `failed` build, so a missing answer
  // fails the comparison and prints as "no answer" instead of reading through an empty optional.
  if (!line) return "no answer";
  json copy = *line;
  copy.erase("id");
  return copy;
}

// The stream is a temporary, closed at the end of its statement, so the body is on disk before the
// script is made executable and run. An existing file at `path` is overwritten.
void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// One session covers the plain commands, the refusals and a line that is not JSON, then checks
// what was left on disk and in the error output.
TEST(HeadlessHarness, AnswersAScriptedSessionOfTheCoreCommands) {
  test::TempHome home;
  // Set before the session starts, so that its start-up sees it. The spaces around the name are
  // dropped: the settings file is looked for under `profiles/dev-1` at the end.
  setenv("LAUNCHER_PROFILE", " dev-1 ", 1);
  auto java = home.root() / "fake-java";
  // Stands in for Java and prints its version on stderr. The report takes 21.0.3 from between the
  // quotes and the runtime's name from the second line, up to the bracket.
  write_script(java, "echo 'openjdk version \"21.0.3\" 2024-04-16' >&2\n"
                     "echo 'OpenJDK Runtime Environment (build 21.0.3+9)' >&2\n");

  test::FakeHttpServer backend;
  test::HeadlessSession session({.loopback_base = backend.url()});
  // The requests go in together and the answers are picked out by id further down. Their order
  // matters: 2 has to read the settings before 3 saves them, while 4 and "nine" have to see what 3
  // saved.
  session.send(1, "app_version");
  session.send(2, "get_settings");
  // Each value here needs tidying before it is stored: a size between steps, a theme in the wrong
  // case, spaces around a path, and a list with a repeat and an entry that contains a space.
  session.send(3, "save_settings",
               {{"settings", {{"ramMb", 5000}, {"theme", "Light"}, {"javaPath", " " + java.string() + " "},
                              {"library", {"a", "b", "a", "no space"}}}}});
  session.send(4, "system_info");
  session.send(5, "log_frontend", {{"level", "warn"}, {"message", "pages say hi"}});
  session.send(6, "log_frontend", {{"level", "warn"}});
  session.send(7, "move_to_applications");
  // Command names are matched with their case, so the capital letter makes this an unknown
  // command.
  session.send(8, "Get_settings");
  // No id can be read from this line, so its answer is looked up under a null id.
  session.send_raw("not json");
  // An id may be a string as well as a number, and an argument the command doesn't know is
  // ignored.
  session.send("nine", "get_settings", {{"extra", true}});

  EXPECT_EQ(outcome(session.answer(1)), ok("0.1.4"));
  const json defaults = {{"ramMb", 4096},       {"fullscreen", false}, {"autoConnect", true},
                         {"closeOnLaunch", false}, {"javaPath", ""},    {"theme", "dark"},
                         {"serverUrl", ""},     {"discord", true},     {"library", json::array()},
                         {"libraryHidden", json::array()}};
  EXPECT_EQ(outcome(session.answer(2)), ok(defaults));
  json stored = defaults;
  // 5000 comes back as 4864, which is 19 * 256, the nearest multiple of 256 below it. "Light" is
  // not taken as a theme, so the default "dark" stays in `stored`.
  stored["ramMb"] = 4864;
  stored["javaPath"] = java.string();
  // The second "a" and "no space" are dropped; the remaining entries keep their order.
  stored["library"] = {"a", "b"};
  EXPECT_EQ(outcome(session.answer(3)), ok(stored));
  auto report = session.answer(4);
  ASSERT_TRUE(report);
  // The path is the one request 3 saved, without its spaces, so this also shows that the report
  // ran the Java from the settings.
  EXPECT_EQ((*report)["value"]["java"],
            json({{"path", java.string()}, {"version", "21.0.3"}, {"runtime", "OpenJDK Runtime Environment"}}));
  EXPECT_EQ((*report)["value"]["os"], "linux");
  // The amount depends on the machine, so just its type is checked.
  EXPECT_TRUE((*report)["value"]["totalMemoryMb"].is_number_unsigned());
  EXPECT_EQ(outcome(session.answer(5)), ok(nullptr));
  EXPECT_EQ(outcome(session.answer(6)),
            failed("invalid argument `message` for command `log_frontend`: command log_frontend missing required key message"));
  EXPECT_EQ(outcome(session.answer(7)), failed("Hearthlode isn't running from a download"));
  EXPECT_EQ(outcome(session.answer(8)), failed("Command Get_settings not found"));
  EXPECT_EQ(outcome(session.answer(nullptr)).value("ok", true), false) << "a line that is no request";
  EXPECT_EQ(outcome(session.answer("nine")), ok(stored)) << "read anew from the file";
  EXPECT_EQ(session.finish(), 0);

  // The command itself answers null; its effect is this line in the error output, which carries
  // the level in its tag.
  EXPECT_NE(session.error_text().find("[ui:warn] pages say hi\n"), std::string::npos) << session.error_text();
  // The profile's data folder holds the file; the launcher root does not.
  auto root = home.data_home() / "Hearthlode" / ".launcher";
  EXPECT_TRUE(std::filesystem::exists(root / "profiles" / "dev-1" / "settings.json"));
  EXPECT_FALSE(std::filesystem::exists(root / "settings.json"));
}

// A link passes when its exact spelling is allowed. The cached catalog supplies one such link, the
// fifth case passes without being in it, and a mail address is refused although the catalog lists
// it.
TEST(HeadlessHarness, OpensOnlyAllowedLinksWithTheDesktopHandler) {
  test::TempHome home;
  auto root = home.data_home() / "Hearthlode" / ".launcher";
  std::filesystem::create_directories(root);
  // Written before the session starts, so that the launcher finds it as its cached catalog.
  std::ofstream(root / "catalog.json") << R"({"name": "Cached", "links": [
      {"label": "Rules", "url": "https://rules.example/page"},
      {"label": "Mail", "url": "mailto:team@rules.example"}]})";
  auto opened = home.root() / "opened";
  auto opener = home.root() / "opener";
  // Appends each argument on a line of its own, so two runs don't overwrite each other and an
  // extra argument would show up as an extra line.
  write_script(opener, "printf '%s\n' \"$@\" >> '" + opened.string() + "'\n");

  test::FakeHttpServer backend;  // answers 404: the catalog stays the cached one
  test::HeadlessSession session({.loopback_base = backend.url(), .endpoint_overrides = {{"desktopOpener", opener.string()}}});
  // The near misses differ from an allowed link in one respect: the case of the scheme, the path,
  // or a path left out.
  const std::pair<const char*, json> cases[] = {
      {"https://rules.example/page", ok(nullptr)},
      {"HTTPS://rules.example/page", failed("That link can't be opened from the launcher")},
      {"mailto:team@rules.example", failed("That link can't be opened from the launcher")},
      {"https://rules.example/other", failed("That link can't be opened from the launcher")},
      {"https://www.microsoft.com/link", ok(nullptr)},
      {"https://www.microsoft.com", failed("That link can't be opened from the launcher")},
  };
  int id = 0;
  for (const auto& [url, expected] : cases) {
    session.send(++id, "open_url", {{"url", url}});
    EXPECT_EQ(outcome(session.answer(id)), expected) << url;
  }
  EXPECT_EQ(session.finish(), 0);
  std::string lines;
  for (int i = 0; i < 200; ++i) {  // the handler runs detached
    // Opened anew in each round, because the handlers may still be writing; a file that doesn't
    // exist yet reads as empty.
    std::ifstream in(opened);
    lines.assign(std::istreambuf_iterator<char>(in), {});
    if (lines.size() >= 57) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Two handlers run side by side; either may write first.
  EXPECT_TRUE(lines == "https://rules.example/page\nhttps://www.microsoft.com/link\n" ||
              lines == "https://www.microsoft.com/link\nhttps://rules.example/page\n")
      << lines;
}

// The lines are sent as raw text because a `json` object holds one value per key: a repeated field
// would be gone before it reached the harness.
TEST(HeadlessHarness, ARecordArgumentIsReadAsTheLineSpellsIt) {
  test::TempHome home;
  test::FakeHttpServer backend;
  test::HeadlessSession session({.loopback_base = backend.url()});
  const std::string refused = "invalid argument `settings` for command `save_settings`: duplicate field ";
  struct Case {
    const char* shows;
    std::string settings;
    std::string error_start;  // empty: saved
  };
  // In the nested case the outer bracket is the list itself and the second one stands where its
  // first entry should be, so the refusal is about a sequence in place of a string.
  const Case cases[] = {
      {"a number given twice", R"({"ramMb":100,"ramMb":9000})", refused + "`ramMb`"},
      {"a text given twice", R"({"theme":"light","theme":"dark"})", refused + "`theme`"},
      {"a list given twice", R"({"library":["a"],"library":["b"]})", refused + "`library`"},
      {"deeply nested", R"({"library":)" + std::string(1000, '[') + std::string(1000, ']') + "}",
       "invalid argument `settings` for command `save_settings`: invalid type: sequence, expected a string"},
  };
  int id = 0;
  for (const auto& c : cases) {
    // The first case goes out as
    // {"id":1,"cmd":"save_settings","args":{"settings":{"ramMb":100,"ramMb":9000}}}; the closing
    // "}}" ends `args` and the line.
    session.send_raw(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"save_settings","args":{"settings":)" +
                     c.settings + "}}");
    auto answer = session.answer(id);
    ASSERT_TRUE(answer) << c.shows;
    ASSERT_EQ((*answer)["ok"], false) << c.shows << ": " << *answer;
    EXPECT_TRUE((*answer)["error"].get<std::string>().starts_with(c.error_start)) << c.shows << ": " << *answer;
  }
  // Nothing was saved: the defaults stand.
  session.send(++id, "get_settings");
  auto settings = session.answer(id);
  ASSERT_TRUE(settings);
  // 4096 is neither of the two numbers sent, so neither the first nor the second was taken.
  EXPECT_EQ((*settings)["value"]["ramMb"], 4096);
  EXPECT_EQ((*settings)["value"]["theme"], "dark");
  EXPECT_EQ(session.finish(), 0);
}

// Depth must neither stop the harness nor spoil an answer, whether it sits in an ignored argument
// or in the id. Code that recursed once per level could run out of stack here.
TEST(HeadlessHarness, AnswersLinesNestedAHundredThousandDeep) {
  test::TempHome home;
  test::FakeHttpServer backend;
  test::HeadlessSession session({.loopback_base = backend.url()});
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  session.send_raw(R"({"id":1,"cmd":"get_settings","args":{"ignored":)" + deep + "}}");
  auto settings = session.answer(1);
  ASSERT_TRUE(settings) << session.error_text();
  EXPECT_EQ((*settings)["ok"], true);
  // Each long answer is read before the next long line goes in: both pipes
  // hold less than one of them.
  session.send_raw(R"({"id":)" + deep + R"(,"cmd":"app_version"})");
  // A deep id can't be waited for by a short name, so a plain request follows it: once that one is
  // answered, the harness has got past the deep line.
  session.send(2, "app_version");
  ASSERT_TRUE(session.answer(2)) << "the harness stopped";
  // The command is a number, so this line is refused as a bad request, yet the refusal still has
  // to carry the deep id.
  session.send_raw(R"({"id":)" + deep + R"(,"cmd":5})");
  session.send(3, "app_version");
  ASSERT_TRUE(session.answer(3)) << "the harness stopped";
  // A deep id comes back as it was sent.
  int deep_answers = 0;
  // Compared as text, which checks the id byte for byte.
  for (const auto& line : session.raw_lines()) {
    if (!line.starts_with(R"({"id":)" + deep)) continue;
    ++deep_answers;
    // Skips the six characters of {"id": and the id itself, leaving for instance
    // ,"ok":true,"value":"0.1.4"} to compare.
    auto rest = line.substr(6 + deep.size());
    EXPECT_TRUE(rest == R"(,"ok":true,"value":"0.1.4"})" || rest.starts_with(R"(,"ok":false,"error":"bad request)"))
        << rest;
  }
  EXPECT_EQ(session.finish(), 0);
  // One answer for the valid command and one for the refused line; the first deep line had the id
  // 1 and isn't counted.
  EXPECT_EQ(deep_answers, 2);
}

// No window, so no dialog can be shown: the commands that open one answer as
// the launcher does for a dialog that ends without an answer, and every
// other call goes on.
TEST(HeadlessHarness, CommandsThatOpenADialogAnswerThatItClosed) {
  test::TempHome home;
  test::FakeHttpServer backend;
  test::HeadlessSession session({.loopback_base = backend.url()});
  session.send(1, "pick_game_folder");
  session.send(2, "pack_add_files");
  session.send(3, "get_settings");
  // Asked a second time, after another command, to show that the first closed dialog doesn't block
  // the next one.
  session.send(4, "pick_game_folder");
  EXPECT_EQ(outcome(session.answer(1)), failed("channel closed"));
  EXPECT_EQ(outcome(session.answer(2)), failed("channel closed"));
  EXPECT_EQ(outcome(session.answer(3)).value("ok", false), true);
  EXPECT_EQ(outcome(session.answer(4)), failed("channel closed"));
  EXPECT_EQ(session.finish(), 0) << session.error_text();
}

// No request is sent: the harness has to end by itself at start-up, with exit status 2 and an
// error that names the file.
TEST(HeadlessHarness, AnEndpointsFileThatIsNotARecordStopsTheHarness) {
  test::TempHome home;
  std::ofstream(home.root() / "endpoints.json") << R"({"backend": 5})";
  test::HeadlessSession session({.args = {"--endpoints", (home.root() / "endpoints.json").string()}});
  EXPECT_EQ(session.finish(), 2);
  EXPECT_NE(session.error_text().find("endpoints.json"), std::string::npos) << session.error_text();
}

// The file is read whole, and only when it is a file: a pipe at its name
// (a stream opened on it waits for a writer that never comes) cannot hold
// up the start.
TEST(HeadlessHarness, AnEndpointsFileIsReadOnlyWhenItIsAFileThatHoldsTheRecord) {
  namespace fs = std::filesystem;
  struct Case {
    const char* shows;
    // Puts whatever the case calls for at the given path, or leaves it empty.
    std::function<void(const fs::path&)> make;
    const char* backend;  // the answer's backend, or none when refused
  };
  const Case cases[] = {
      {"a file with one address", [](const fs::path& p) { std::ofstream(p) << R"({"backend":"http://127.0.0.1:9"})"; },
       "http://127.0.0.1:9"},
      {"no file at all", [](const fs::path&) {}, nullptr},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, nullptr},
      {"a pipe nobody writes", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    // A new folder for each case, so that no entry made by an earlier one is in the way.
    test::TempDir dir;
    const fs::path path = dir / "endpoints.json";
    c.make(path);
    const auto read = read_endpoints_file(path.string());
    if (c.backend) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->backend, c.backend);
    } else {
      ASSERT_FALSE(read);
      // The missing file, the folder and the pipe share one message, which names the path but not
      // the cause.
      EXPECT_EQ(read.error(), "can't read " + path.string());
    }
  }
}

}  // namespace
}  // namespace launcher
