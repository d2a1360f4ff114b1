/*
 * Builds the JSON activity from a presence section and the inputs of one pass. The inputs first
 * become placeholder values, then the section's texts are expanded with them, and a text whose
 * expansion gives no value is left out of the object. The running game decides which pair of texts
 * is used and whether a start time is added.
 */
#include "discord/presence_activity.h"

#include <algorithm>

#include "core/ascii_text.h"
#include "discord/presence_text.h"

namespace launcher::discord {
namespace {

Placeholders placeholders_of(const PresenceInputs& inputs) {
  Placeholders values;
  values.launcher = inputs.launcher;
  values.player = inputs.player.value_or("");
  if (const auto& game = inputs.game) {
    const auto& profile = game->profile;
    values.pack = profile.name;
    values.packId = profile.id;
    values.mc = profile.gameVersion;
    // "Vanilla" in any letter case becomes empty, so the placeholder names no loader; other names
    // keep their case.
    values.loader = ascii_lower(profile.loader) == "vanilla" ? "" : profile.loader;
    values.status = status_text(inputs.mod_state, profile.address, inputs.joined_through_relay);
    values.server = profile.address.value_or("");
  }
  return values;
}

// A link to an image keeps its case; anything else names an image uploaded
// to the Discord application, whose keys are lower case.
std::string image_reference(std::string text) {
  return text.starts_with("https://") ? text : ascii_lower(text);
}

void put(nlohmann::json& object, const char* key, std::optional<std::string> value) {
  if (value) object[key] = std::move(*value);
}

}  // namespace

nlohmann::json presence_activity(const server::Config& config, const PresenceInputs& inputs) {
  const bool in_game = inputs.game.has_value();
  // Null rather than an empty object: discord_set_activity sends it on as the command that clears
  // the status.
  if (!in_game && !config.showInLauncher) return nullptr;
  auto values = placeholders_of(inputs);
  auto expand = [&](const std::string& text) { return expand_placeholders(text, values); };

  auto activity = nlohmann::json::object();
  put(activity, "details", expand(in_game ? config.details : config.launcherDetails));
  put(activity, "state", expand(in_game ? config.state : config.launcherState));

  auto assets = nlohmann::json::object();
  if (auto image = expand(config.largeImage)) assets["large_image"] = image_reference(std::move(*image));
  put(assets, "large_text", expand(config.largeText));
  if (auto image = expand(config.smallImage)) assets["small_image"] = image_reference(std::move(*image));
  put(assets, "small_text", expand(config.smallText));
  // With neither images nor image texts the key stays absent instead of holding an empty object.
  if (!assets.empty()) activity["assets"] = std::move(assets);

  if (in_game && config.showElapsed) activity["timestamps"] = {{"start", inputs.game->startedAt}};

  // The catalog's serverUrl wins over base; with neither, the buttons are worked out from an empty
  // download address.
  auto download = inputs.serverUrl ? *inputs.serverUrl : inputs.base.value_or("");
  auto buttons = nlohmann::json::array();
  for (auto& button : presence_buttons(config.buttons, download))
    buttons.push_back({{"label", std::move(button.label)}, {"url", std::move(button.url)}});
  if (!buttons.empty()) activity["buttons"] = std::move(buttons);

  activity["instance"] = false;
  return activity;
}

}  // namespace launcher::discord
