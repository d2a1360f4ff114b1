// The texts of a Discord activity: templates with placeholders, link
// buttons and the status line of a running game.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/catalog_presence.h"

namespace launcher::discord {

// The values a template may name in braces; outside a game only launcher
// and player are filled.
struct Placeholders {
  std::string launcher;
  std::string pack;
  std::string packId;
  std::string mc;
  std::string loader;
  std::string status;
  std::string player;
  std::string server;
};

// Longest expanded text, in characters.
inline constexpr std::size_t kLongestText = 128;
// Longest button label, in characters.
inline constexpr std::size_t kLongestLabel = 32;
inline constexpr std::size_t kMostButtons = 2;

// Fills the placeholders, collapses white space, keeps 128 characters;
// none when fewer than two characters are left.
std::optional<std::string> expand_placeholders(std::string_view text, const Placeholders& values);

struct PresenceButton {
  std::string label;
  std::string url;
  bool operator==(const PresenceButton&) const = default;
};

// At most two buttons with a label and an http(s) address; "{download}"
// stands for the download page below download_address.
std::vector<PresenceButton> presence_buttons(const std::vector<server::Button>& buttons,
                                             std::string_view download_address);

// The status line from the companion mod's last state message.
std::string status_text(const std::optional<nlohmann::json>& mod_state, const std::optional<std::string>& address,
                        bool joined_through_relay);

}  // namespace launcher::discord
