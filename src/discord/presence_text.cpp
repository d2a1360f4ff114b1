/*
 * Turns templates, button lists and the mod's state into the strings of an activity. A template
 * goes through fill, then collapse_space, then a cut by characters; the order matters, since white
 * space brought in by a value, or left around an empty one, must be collapsed before the length is
 * judged. The functions share no state: each result depends on the arguments alone.
 */
#include "discord/presence_text.h"

#include <fmt/format.h>

#include "core/unicode_trim.h"
#include "core/utf8.h"

namespace launcher::discord {
namespace {

// Bytes of the character that starts text; a byte that does not start valid
// UTF-8 counts as a character of its own.
std::size_t char_length(std::string_view text) {
  auto c = decode_utf8_char(text);
  return c ? c->length : 1;
}

bool starts_with_space(std::string_view text) {
  auto c = decode_utf8_char(text);
  return c && is_unicode_space(c->code);
}

const std::string* lookup(std::string_view name, const Placeholders& values) {
  if (name == "launcher") return &values.launcher;
  if (name == "pack") return &values.pack;
  if (name == "packId") return &values.packId;
  if (name == "mc") return &values.mc;
  if (name == "loader") return &values.loader;
  if (name == "status") return &values.status;
  if (name == "player") return &values.player;
  if (name == "server") return &values.server;
  return nullptr;
}

// An unknown name or an unclosed brace stays in the text: just the "{" is copied and the scan
// resumes right after it, so a placeholder further on is still found. With pack "Sky", "{x{pack}"
// first looks up "x{pack", finds nothing, and ends as "{xSky".
std::string fill(std::string_view text, const Placeholders& values) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto open = text.find('{', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    auto close = text.find('}', open + 1);
    if (close != std::string_view::npos) {
      if (const auto* value = lookup(text.substr(open + 1, close - open - 1), values)) {
        out += *value;  // copied as it is: a value is never scanned for names
        at = close + 1;
        continue;
      }
    }
    out += '{';
    at = open + 1;
  }
  return out;
}

std::string collapse_space(std::string_view text) {
  std::string out;
  bool gap = false;
  while (!text.empty()) {
    auto length = char_length(text);
    if (starts_with_space(text)) {
      // A gap is only noted here and written before the next visible character, so white space at
      // either end leaves nothing behind: " a  b " becomes "a b".
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

bool is_web_address(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

std::optional<std::string> expand_placeholders(std::string_view text, const Placeholders& values) {
  auto collapsed = collapse_space(fill(text, values));
  // A single character (or none) is too short to show.
  if (first_chars(collapsed, 1).size() == collapsed.size()) return std::nullopt;
  return std::string(first_chars(collapsed, kLongestText));
}

std::vector<PresenceButton> presence_buttons(const std::vector<server::Button>& buttons,
                                             std::string_view download_address) {
  std::vector<PresenceButton> out;
  for (const auto& button : buttons) {
    // Counts the buttons accepted so far, so an entry skipped below doesn't use up a place.
    if (out.size() == kMostButtons) break;
    auto label = std::string(first_chars(trim_unicode_space(button.label), kLongestLabel));
    auto url = button.url == "{download}" ? fmt::format("{}/download", download_address) : button.url;
    // Tested after "{download}" is replaced, so a download_address without http(s) drops that
    // button too.
    if (label.empty() || !is_web_address(url)) continue;
    out.push_back({std::move(label), std::move(url)});
  }
  return out;
}

std::string status_text(const std::optional<nlohmann::json>& mod_state, const std::optional<std::string>& address,
                        bool joined_through_relay) {
  // Kept when the message is missing, isn't an object or has no string "state"; like an unknown
  // state, it matches no case below and gives "Playing".
  std::string state = "ingame";
  if (mod_state && mod_state->is_object()) {
    auto it = mod_state->find("state");
    if (it != mod_state->end() && it->is_string()) state = it->get<std::string>();
  }
  if (state == "menus") return "In the menus";
  if (state == "singleplayer") return "Singleplayer";
  if (state == "hosting") return "Hosting a world";
  if (state == "server") {
    // Comes before the address, which is therefore not shown for a world joined through the relay.
    if (joined_through_relay) return "In a friend's world";
    if (address) return fmt::format("On {}", *address);
    return "On a server";
  }
  return "Playing";
}

}  // namespace launcher::discord
