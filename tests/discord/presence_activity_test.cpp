/*
 * Pins down the JSON that presence_activity builds from a server's presence section and the
 * launcher's current inputs. Three helpers give a filled-in baseline, and a test changes its own
 * copy before the call, so no state passes between tests. Whether inputs.game is set picks the
 * expected side: game templates, with a start time if asked for, or launcher templates without
 * one. Comparing the whole JSON value makes an unexpected member fail just like a missing one.
 */
#include "discord/presence_activity.h"

#include <gtest/gtest.h>

namespace launcher::discord {
namespace {

using nlohmann::json;

server::Config full_config() {
  server::Config config;
  config.applicationId = "42";
  config.details = "{pack} {mc} {loader}";
  config.state = "{status}";
  config.showInLauncher = true;
  config.launcherDetails = "Browsing {launcher}";
  config.launcherState = "as {player}";
  // Image keys end up in lower case after filling: this gives "logo_aurora" for the game below,
  // and "logo_" in the launcher, where {packId} is empty.
  config.largeImage = "Logo_{packId}";
  config.largeText = "{launcher}";
  // The capital S survives in the expected JSON, unlike the capital in largeImage: an https link
  // keeps its case.
  config.smallImage = "https://cdn.example/Small.png";
  // An empty text leaves small_text out of the expected assets altogether instead of sending an
  // empty string.
  config.smallText = "";
  config.showElapsed = true;
  config.buttons = {{"Download", "{download}"}};
  return config;
}

friends::RunningGame game(std::string loader, std::optional<std::string> address = std::nullopt) {
  friends::RunningGame running;
  running.profile.id = "aurora";
  running.profile.name = "Aurora";
  running.profile.gameVersion = "1.20.1";
  running.profile.loader = std::move(loader);
  running.profile.address = std::move(address);
  running.startedAt = 1700000000;
  return running;
}

PresenceInputs launcher_inputs() {
  PresenceInputs inputs;
  inputs.launcher = "Hearthlode";
  inputs.serverUrl = "https://play.example";
  inputs.base = "https://api.example";
  inputs.player = "Steve";
  return inputs;
}

TEST(PresenceActivity, InTheLauncherUsesTheLauncherTemplatesWithoutTime) {
  auto activity = presence_activity(full_config(), launcher_inputs());
  EXPECT_EQ(activity, json::parse(R"({
    "details": "Browsing Hearthlode", "state": "as Steve",
    "assets": {"large_image": "logo_", "large_text": "Hearthlode", "small_image": "https://cdn.example/Small.png"},
    "buttons": [{"label": "Download", "url": "https://play.example/download"}],
    "instance": false})"));
  // Outside a game only launcher and player are filled.
  auto config = full_config();
  // {pack} is empty here, so "Logo {pack}" fills to "Logo " and then loses its trailing space and
  // its capital.
  config.largeImage = "Logo {pack}";
  EXPECT_EQ(presence_activity(config, launcher_inputs())["assets"]["large_image"], "logo");
}

TEST(PresenceActivity, InAGameUsesTheGameTemplatesAndTheStartTime) {
  auto inputs = launcher_inputs();
  // A vanilla loader, even in capitals, fills {loader} with nothing, so "{pack} {mc} {loader}"
  // ends as "Aurora 1.20.1" with the trailing space trimmed.
  inputs.game = game("VANILLA");
  inputs.mod_state = json{{"state", "menus"}};
  auto activity = presence_activity(full_config(), inputs);
  EXPECT_EQ(activity, json::parse(R"({
    "details": "Aurora 1.20.1", "state": "In the menus",
    "assets": {"large_image": "logo_aurora", "large_text": "Hearthlode", "small_image": "https://cdn.example/Small.png"},
    "timestamps": {"start": 1700000000},
    "buttons": [{"label": "Download", "url": "https://play.example/download"}],
    "instance": false})"));
}

TEST(PresenceActivity, MembersWithoutValuesAreLeftOut) {
  struct Case {
    const char* name;
    std::function<void(server::Config&, PresenceInputs&)> change;
    // nullptr makes this JSON null, meaning no activity at all; that differs from {"instance":
    // false}, an activity whose optional members are all absent.
    json expected;
  };
  const Case cases[] = {
      {"nothing in the launcher when the section says so",
       [](auto& c, auto&) { c.showInLauncher = false; }, nullptr},
      {"the game shows even when the launcher does not",
       [](auto& c, auto& i) {
         c = server::Config{.applicationId = "1", .details = "{loader}"};
         i.game = game("Fabric");
       },
       json{{"details", "Fabric"}, {"instance", false}}},
      {"an empty section still says instance",
       [](auto& c, auto&) { c = server::Config{.applicationId = "1", .showInLauncher = true}; },
       json{{"instance", false}}},
      {"no elapsed time unless asked",
       [](auto& c, auto& i) {
         c = server::Config{.applicationId = "1", .showElapsed = false};
         i.game = game("Fabric");
       },
       json{{"instance", false}}},
      {"download falls back to the base",
       [](auto& c, auto& i) {
         c = server::Config{.applicationId = "1", .showInLauncher = true, .buttons = {{"D", "{download}"}}};
         i.serverUrl.reset();
       },
       json{{"buttons", {{{"label", "D"}, {"url", "https://api.example/download"}}}}, {"instance", false}}},
      {"no address at all drops the download button",
       [](auto& c, auto& i) {
         c = server::Config{.applicationId = "1", .showInLauncher = true, .buttons = {{"D", "{download}"}}};
         i.serverUrl.reset();
         // With neither address left, {download} can't be filled; the only button goes, and the
         // buttons member goes with it rather than staying as an empty array.
         i.base.reset();
       },
       json{{"instance", false}}},
      {"an image link over http is lower-cased",
       [](auto& c, auto&) {
         c = server::Config{.applicationId = "1", .showInLauncher = true, .largeImage = "http://Cdn/A.png"};
       },
       json{{"assets", {{"large_image", "http://cdn/a.png"}}}, {"instance", false}}},
      {"the server placeholder and a friend's world",
       [](auto& c, auto& i) {
         c = server::Config{.applicationId = "1", .state = "{status} {server}"};
         i.game = game("Fabric", "mc.example");
         i.mod_state = json{{"state", "server"}};
         // The relay changes the {status} text only; {server} is still filled with the game's
         // address.
         i.joined_through_relay = true;
       },
       json{{"state", "In a friend's world mc.example"}, {"instance", false}}},
  };
  for (const auto& c : cases) {
    auto config = full_config();
    auto inputs = launcher_inputs();
    c.change(config, inputs);
    EXPECT_EQ(presence_activity(config, inputs), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace launcher::discord
