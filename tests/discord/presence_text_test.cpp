/*
 * Table tests for three text helpers: expand_placeholders, presence_buttons and status_text. Each
 * test walks its own cases and prints the case name on a mismatch; the constant kInGame is shared
 * by the expansion cases alone. Those cases fix an order: names are filled, white space is
 * collapsed and trimmed, and only then is the length judged.
 */
#include "discord/presence_text.h"

#include <gtest/gtest.h>

namespace launcher::discord {
namespace {

// The pack name holds two spaces and the expected text one, so collapsing must reach the filled-in
// values and not just the template.
const Placeholders kInGame{.launcher = "Hearthlode",
                           .pack = "Aurora  Survival",
                           .packId = "aurora",
                           .mc = "1.20.1",
                           .loader = "Fabric",
                           .status = "In the menus",
                           .player = "Steve",
                           .server = ""};

TEST(ExpandPlaceholders, FillsCollapsesAndCuts) {
  struct Case {
    const char* name;
    // Some literals are split because a hex escape takes in every hex digit after it: "\xA0a"
    // would read as one escape, while "\xA0" "a" is a byte and a letter.
    std::string text;
    Placeholders values;
    std::optional<std::string> expanded;
  };
  const std::string long_text(140, 'x');
  // In the case that cuts after collapsing, 64 a's, 10 spaces and 64 b's collapse from 138
  // characters to 129, and the cut to 128 leaves 63 b's; cutting first would leave 54. In the
  // multibyte case the 128 kept characters take 129 bytes, so a cut at 128 bytes would split the
  // last one.
  const Case cases[] = {
      {"every name", "{launcher}|{pack}|{packId}|{mc}|{loader}|{status}|{player}|{server}", kInGame,
       "Hearthlode|Aurora Survival|aurora|1.20.1|Fabric|In the menus|Steve|"},
      {"white space runs collapse and the ends go", "{pack}   on\t{server}", kInGame, "Aurora Survival on"},
      {"unicode white space counts", "\xC2\xA0" "a\xE3\x80\x80" "b\xE2\x80\xA8", kInGame, "a b"},
      {"only an empty name: left out", "{player}", Placeholders{.launcher = "L"}, std::nullopt},
      {"a single character: left out", "  x ", kInGame, std::nullopt},
      {"two characters stay", "xy", kInGame, "xy"},
      {"two multibyte characters stay", "\xC3\xA9\xC3\xA9", kInGame, "\xC3\xA9\xC3\xA9"},
      {"cut to 128 characters", long_text, kInGame, std::string(128, 'x')},
      {"cut counts characters, not bytes", std::string(127, 'x') + "\xC3\xA9\xC3\xA9", kInGame,
       std::string(127, 'x') + "\xC3\xA9"},
      {"cut after collapsing", std::string(64, 'a') + "          " + std::string(64, 'b'), kInGame,
       std::string(64, 'a') + " " + std::string(63, 'b')},
      {"unknown name stays", "{Pack} {nope}", kInGame, "{Pack} {nope}"},
      {"unclosed brace stays", "on {server", kInGame, "on {server"},
      {"brace before a name", "{{pack}}", kInGame, "{Aurora Survival}"},
      {"values are not scanned again", "{player}", Placeholders{.pack = "no", .player = "{pack}"}, "{pack}"},
      {"case matters", "{PLAYER}", kInGame, "{PLAYER}"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_placeholders(c.text, c.values), c.expanded) << c.name;
}

TEST(PresenceButtons, KeepsTwoLabelledWebLinks) {
  using server::Button;
  struct Case {
    const char* name;
    std::vector<Button> buttons;
    std::string download;
    std::vector<PresenceButton> shown;
  };
  // Labels are trimmed before the cut: two spaces and 40 L's give 32 L's, where cutting first
  // would give 30. The limit of two counts kept buttons, so once a blank label is dropped the
  // second and third both show.
  const Case cases[] = {
      {"download page from the address", {{"Get it", "{download}"}}, "https://play.example",
       {{"Get it", "https://play.example/download"}}},
      {"download page without an address is dropped", {{"Get it", "{download}"}}, "", {}},
      {"three qualifying give two",
       {{"a", "https://1"}, {"b", "http://2"}, {"c", "https://3"}},
       "",
       {{"a", "https://1"}, {"b", "http://2"}}},
      {"a dropped button does not count", {{" ", "https://1"}, {"b", "https://2"}, {"c", "https://3"}}, "",
       {{"b", "https://2"}, {"c", "https://3"}}},
      {"label trimmed and cut to 32", {{"  " + std::string(40, 'L') + " ", "https://x"}}, "",
       {{std::string(32, 'L'), "https://x"}}},
      {"label cut counts characters", {{std::string(31, 'L') + "\xC3\xA9\xC3\xA9", "https://x"}}, "",
       {{std::string(31, 'L') + "\xC3\xA9", "https://x"}}},
      {"not a web address", {{"a", "ftp://x"}, {"b", "discord://x"}}, "", {}},
      {"http without a separator is not a web address", {{"a", "httpfoo:bar"}, {"b", "https:x"}}, "", {}},
      {"the bare scheme is too short to keep", {{"a", "htt"}}, "", {}},
      {"placeholder-like url other than download stays", {{"a", "{download}/x"}}, "https://d", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(presence_buttons(c.buttons, c.download), c.shown) << c.name;
}

TEST(StatusText, FollowsTheGamesLastReportedState) {
  using nlohmann::json;
  struct Case {
    const char* name;
    // May be absent, not an object, or hold a state that isn't text; each must give "Playing"
    // instead of throwing, as indexing a JSON string by key would.
    std::optional<json> mod_state;
    std::optional<std::string> address;
    bool joined;
    std::string text;
  };
  // The reported state is decided on first. Only for "server" do the other two inputs count, and
  // then joined beats the address: "mc.example" with joined true gives "In a friend's world",
  // while "menus" with joined true stays "In the menus".
  const Case cases[] = {
      {"no state message", std::nullopt, std::nullopt, false, "Playing"},
      {"state not a text", json{{"state", 3}}, std::nullopt, false, "Playing"},
      {"message not an object", json("menus"), std::nullopt, false, "Playing"},
      {"menus", json{{"state", "menus"}}, std::nullopt, false, "In the menus"},
      {"singleplayer", json{{"state", "singleplayer"}}, std::nullopt, false, "Singleplayer"},
      {"hosting", json{{"state", "hosting"}}, std::nullopt, false, "Hosting a world"},
      {"server with an address", json{{"state", "server"}}, "mc.example:25565", false, "On mc.example:25565"},
      {"server without an address", json{{"state", "server"}}, std::nullopt, false, "On a server"},
      {"server through the relay wins over the address", json{{"state", "server"}}, "mc.example", true,
       "In a friend's world"},
      {"relay only matters on a server", json{{"state", "menus"}}, std::nullopt, true, "In the menus"},
      {"anything else", json{{"state", "loading"}}, std::nullopt, false, "Playing"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.mod_state, c.address, c.joined), c.text) << c.name;
}

}  // namespace
}  // namespace launcher::discord
