/*
 * Tests the settings through the save_settings and get_settings commands and through
 * current_settings, with a settings.json in a temporary home. The tests either save and read back,
 * or write the file by hand and check what the readers make of it. In the fixture, save gives the
 * raw answer, for tests that expect a refusal, and saved parses it, for those that expect success.
 * The last test needs no file: it decodes values straight into the record.
 */
#include "settings/settings.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "folders/data_folder.h"
#include "runtime/runtime.h"
#include "support/command_caller.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::settings {
namespace {

using nlohmann::json;

class SettingsFile : public ::testing::Test {
 protected:
  // Declared first so that it is set up before the runtime and the app, and torn down after them.
  test::TempHome home;
  runtime::Runtime runtime{2};
  App app{runtime, std::make_shared<RecordingEventSink>()};

  std::filesystem::path file() { return *folders::data_file_path("settings.json"); }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next read. Binary mode keeps the bytes as given.
  void write_file(std::string_view text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string read_file() {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  commands::Answer save(json settings) { return test::call_command(app, "save_settings", {{"settings", settings}}); }
  json saved(json settings) {
    auto answer = save(std::move(settings));
    EXPECT_TRUE(answer) << answer.error();
    // A refused save has already been recorded as a failure; the null value lets the test run on
    // instead of dereferencing an empty answer.
    return answer ? json::parse(*answer) : json();
  }
};

TEST_F(SettingsFile, BrokenOrMissingFilesGiveEveryDefault) {
  struct Case {
    const char* shows;
    std::optional<std::string_view> content;  // none: no file
  };
  // One bad key costs the whole file: the rows with ramMb 8192 and a wrong type or a repeated key
  // must not keep the 8192. The array row has eleven values for a record of ten fields.
  const Case cases[] = {
      {"no file", std::nullopt},
      {"empty file", ""},
      {"empty object", "{}"},
      {"null", "null"},
      {"trailing text", R"({"ramMb": 8192} x)"},
      {"a key given twice", R"({"ramMb": 8192, "ramMb": 2048})"},
      {"a key of the wrong type", R"({"ramMb": 8192, "discord": "false"})"},
      {"a string", R"("dark")"},
      {"eleven values", "[8192,true,true,false,\"\",\"dark\",\"\",true,[],[],1]"},
  };
  for (const auto& c : cases) {
    // Clears what the previous row left, so that a row without content really meets a missing
    // file. Removing a file that is not there is no error.
    std::filesystem::remove(file());
    if (c.content) write_file(*c.content);
    EXPECT_EQ(current_settings(), default_settings()) << c.shows;
    // Compared as text, so the order of the keys is checked along with their values.
    EXPECT_EQ(test::call_command(app, "get_settings", json::object()), commands::Answer(
        R"({"ramMb":4096,"fullscreen":false,"autoConnect":true,"closeOnLaunch":false,"javaPath":"","theme":"dark","serverUrl":"","discord":true,"library":[],"libraryHidden":[]})"))
        << c.shows;
  }
}

TEST_F(SettingsFile, ReadsTheObjectAndTheArrayForm) {
  write_file(R"(  {"theme": "light", "ramMb": 2048, "other": [1, 2]}  )");
  auto read = current_settings();
  EXPECT_EQ(read.ramMb, 2048u);
  EXPECT_EQ(read.theme, "light");
  EXPECT_TRUE(read.autoConnect);

  // The array form fills the fields in record order: 8192 goes to ramMb, true to fullscreen, and
  // the eight fields left over keep their defaults.
  write_file("[8192, true]");
  auto expected = default_settings();
  expected.ramMb = 8192;
  expected.fullscreen = true;
  EXPECT_EQ(current_settings(), expected);
}

// Every reader (the launch among them) gets what a save would have stored,
// whatever a hand edit left in the file.
TEST_F(SettingsFile, AHandEditedFileIsReadAsASaveWouldStoreIt) {
  struct Case {
    const char* shows;
    const char* content;
    json read;  // the keys that differ from the defaults
  };
  const Case cases[] = {
      {"memory too small to start the game", R"({"ramMb": 1})", {{"ramMb", 1024}}},
      {"memory no machine has", R"({"ramMb": 4000000})", {{"ramMb", 65536}}},
      {"memory off the 256 MiB steps", R"({"ramMb": 5000})", {{"ramMb", 4864}}},
      {"memory in the array form", "[100]", {{"ramMb", 1024}}},
      {"a theme the pages do not know", R"({"theme": "Light"})", json::object()},
      {"a server address that is none", R"({"serverUrl": "example.org"})", json::object()},
      {"a server address with spaces and slashes", R"({"serverUrl": " http://10.0.0.2/x// "})",
       {{"serverUrl", "http://10.0.0.2/x"}}},
      {"a java path with blanks around", R"({"javaPath": "  /opt/java/bin/java\n"})",
       {{"javaPath", "/opt/java/bin/java"}}},
      {"library ids twice and invalid", R"({"library": ["a", "a", "b c", "b"]})", {{"library", {"a", "b"}}}},
  };
  for (const auto& c : cases) {
    write_file(c.content);
    json expected = json::parse(records::to_compact(default_settings()));
    // Lays the row's keys over the full default record, so the comparison also catches a field
    // that changed without being listed. An empty object means the bad value fell back to its
    // default.
    expected.update(c.read);
    EXPECT_EQ(json::parse(records::to_compact(current_settings())), expected) << c.shows;
    EXPECT_EQ(json::parse(*test::call_command(app, "get_settings", json::object())), expected) << c.shows;
  }
}

TEST_F(SettingsFile, SaveClampsAndRoundsTheMemory) {
  // Memory is rounded down to a multiple of 256 and held between 1024 and 65536. 5000 / 256 is
  // 19.5, so 19 x 256 = 4864 is stored; 65535 gives 255 x 256 = 65280. The last row is the largest
  // 32-bit value, which is clamped, not refused.
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 1024},     {1279, 1024},  {1280, 1280},        {5000, 4864},
      {65535, 65280}, {65536, 65536}, {4294967295, 65536},
  };
  for (auto [sent, stored] : cases) {
    EXPECT_EQ(saved({{"ramMb", sent}})["ramMb"], stored) << sent;
    EXPECT_EQ(current_settings().ramMb, stored) << sent;
  }
}

TEST_F(SettingsFile, AMemoryValueOutsideTheTypeIsRefusedAndNothingIsSaved) {
  // Puts a known file in place, so that the byte comparisons below can show a refused save left it
  // alone.
  saved({{"ramMb", 2048}});
  const std::string before = read_file();
  // 4294967296 is one past the 32-bit range. Values the type cannot hold are refused, unlike those
  // that merely lie outside the memory limits, which are clamped.
  for (json bad : {json(4294967296), json(-1), json(1.5), json("4096")}) {
    auto answer = save({{"ramMb", bad}});
    ASSERT_FALSE(answer) << bad;
    EXPECT_TRUE(answer.error().starts_with("invalid argument `settings` for command `save_settings`: "))
        << answer.error();
    EXPECT_EQ(read_file(), before) << bad;
  }
  EXPECT_FALSE(save(nullptr));
  EXPECT_FALSE(test::call_command(app, "save_settings", json::object()));
  EXPECT_EQ(read_file(), before);
}

TEST_F(SettingsFile, SaveNormalisesThemeAndJavaPath) {
  struct Case {
    const char* theme;
    const char* stored;
  };
  // The theme must match exactly: neither case nor blanks are forgiven, so "Light" and " light"
  // both become "dark".
  for (auto [theme, stored] : {Case{"light", "light"}, Case{"Light", "dark"}, Case{" light", "dark"},
                               Case{"dark", "dark"}, Case{"", "dark"}, Case{"blue", "dark"}})
    EXPECT_EQ(saved({{"theme", theme}})["theme"], stored) << theme;

  EXPECT_EQ(saved({{"javaPath", " \n/opt/my java/bin/java\t "}})["javaPath"], "/opt/my java/bin/java");
  // The bytes C2 A0 are a no-break space in UTF-8; it is trimmed like the ASCII blanks, which
  // leaves an empty path.
  EXPECT_EQ(saved({{"javaPath", " \xC2\xA0\n"}})["javaPath"], "");
}

TEST_F(SettingsFile, SaveStoresTheServerAddressNormalisedOrEmpty) {
  // A bad address does not fail the save: it is stored as an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {" https://Play.Example.org:8443/base// ", "https://Play.Example.org:8443/base"},
      {"http://10.0.0.2", "http://10.0.0.2"},
      {"ftp://example.org", ""},
      {"example.org", ""},
      {"https://", ""},
      {"", ""},
  };
  for (auto [sent, stored] : cases) {
    EXPECT_EQ(saved({{"serverUrl", sent}})["serverUrl"], stored) << sent;
    EXPECT_EQ(current_settings().serverUrl, stored) << sent;
  }
}

TEST_F(SettingsFile, SaveKeepsValidLibraryIdsInFirstAppearanceOrder) {
  // The second "b" is dropped and the first keeps its place, "A" counts as different from "a", and
  // 64 characters is the longest id kept, 65 being one too many.
  auto answer = saved({{"library", {"b", "a", "b", "with space", "", std::string(65, 'x'), "A", std::string(64, 'y')}},
                       {"libraryHidden", {"a", "a"}}});
  EXPECT_EQ(answer["library"], json({"b", "a", "A", std::string(64, 'y')}));
  EXPECT_EQ(answer["libraryHidden"], json({"a"}));  // an id may stand in both lists

  // A list that is too long does not fail the save: the first 1000 ids stay and the last 500 are
  // cut.
  json many = json::array();
  for (int i = 0; i < 1500; ++i) many.push_back("id" + std::to_string(i));
  auto kept = saved({{"library", many}})["library"];
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front(), "id0");
  EXPECT_EQ(kept.back(), "id999");
}

TEST_F(SettingsFile, MissingKeysResetToDefaultsAndUnknownKeysAreDropped) {
  saved({{"ramMb", 8192}, {"discord", false}, {"library", {"x"}}});
  // Replacing zero characters at position 1 inserts the unknown key right after the opening brace,
  // so the file stays valid JSON.
  write_file(read_file().replace(1, 0, "\n  \"extra\": 1,"));
  // A save replaces the whole record and does not merge with the file: ramMb, discord and library
  // are not sent here, so their saved values must give way to the defaults.
  auto answer = saved({{"theme", "light"}});
  auto expected = default_settings();
  expected.theme = "light";
  EXPECT_EQ(current_settings(), expected);
  EXPECT_FALSE(answer.contains("extra"));
  EXPECT_EQ(read_file().find("extra"), std::string::npos);
}

TEST_F(SettingsFile, TheFileIsWrittenByteForByte) {
  auto answer = save({{"ramMb", 8192},
                      {"fullscreen", true},
                      {"javaPath", "/opt/j\xC3\xA9/\"q\"\\bin"},
                      {"library", {"a", "b"}}});
  ASSERT_TRUE(answer) << answer.error();
  // Pins two-space indents, an empty list on one line and no newline at the end. The accented
  // letter stays as raw UTF-8, while quotes and backslashes are escaped.
  EXPECT_EQ(read_file(),
            "{\n"
            "  \"ramMb\": 8192,\n"
            "  \"fullscreen\": true,\n"
            "  \"autoConnect\": true,\n"
            "  \"closeOnLaunch\": false,\n"
            "  \"javaPath\": \"/opt/j\xC3\xA9/\\\"q\\\"\\\\bin\",\n"
            "  \"theme\": \"dark\",\n"
            "  \"serverUrl\": \"\",\n"
            "  \"discord\": true,\n"
            "  \"library\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"libraryHidden\": []\n"
            "}");
  // The answer is the same record, compact, keys in the same order.
  EXPECT_EQ(*answer,
            R"({"ramMb":8192,"fullscreen":true,"autoConnect":true,"closeOnLaunch":false,"javaPath":"/opt/j)"
            "\xC3\xA9"
            R"(/\"q\"\\bin","theme":"dark","serverUrl":"","discord":true,"library":["a","b"],"libraryHidden":[]})");
}

TEST_F(SettingsFile, ASaveThatCannotWriteAnswersTheSystemsTextAndKeepsNothing) {
  // The data folder is taken by a file: the path cannot be made.
  auto root = home.data_home() / "Hearthlode" / ".launcher";
  // Makes the parent only, because the name .launcher itself must be free for the plain file
  // written next.
  std::filesystem::create_directories(root.parent_path());
  std::ofstream(root) << "not a folder";
  auto answer = save({{"theme", "light"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Couldn't create " + root.string() + ": Not a directory");
  // The refused theme must not linger in memory either: readers still get the defaults.
  EXPECT_EQ(current_settings(), default_settings());
}

}  // namespace
}  // namespace launcher::settings

namespace launcher::settings {
namespace {

TEST(SettingsRecord, TypeErrorsNameTheRecord) {
  // None of these is an object or an array, the two forms a record can be read from.
  for (auto bad : {nlohmann::json("dark"), nlohmann::json(5), nlohmann::json(nullptr)}) {
    auto read = records::from_value<Settings>(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_NE(read.error().find("struct Settings"), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace launcher::settings
