// The activity object that Discord shows: built from the catalog's presence
// section and what the launcher is doing now.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "friends/running_game.h"
#include "server/catalog_presence.h"

namespace launcher::discord {

// What one pass read, each part copied out of its own lock.
struct PresenceInputs {
  std::string launcher;                     // the catalog's name
  std::optional<std::string> serverUrl;     // the catalog's
  std::optional<std::string> base;          // the catalog's
  std::optional<std::string> player;        // the signed-in player's name
  std::optional<friends::RunningGame> game;
  std::optional<nlohmann::json> mod_state;  // the companion mod's last state message
  bool joined_through_relay = false;
};

// The activity object, or JSON null when no game runs and the section shows
// nothing in the launcher.
nlohmann::json presence_activity(const server::Config& config, const PresenceInputs& inputs);

}  // namespace launcher::discord
