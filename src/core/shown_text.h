// Texts from outside (a catalog, a friend, a news item, the player's own
// typing sent on) that the pages show or the launcher sends on. Each is cut
// to a bound where it enters, on a character boundary, rather than refused:
// one over-long text must not cost the player the whole list it came in,
// and the pages' cost in laying it out (a logo draws each letter) grows
// with its length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace launcher {

// A name shown on a card, in a row or in a sentence.
inline constexpr std::size_t kShownNameChars = 40;

inline std::string shown_text(std::string_view text, std::size_t chars) { return std::string(first_chars(text, chars)); }
inline std::string shown_name(std::string_view name) { return shown_text(name, kShownNameChars); }

// The member `key` of an outside object cut as a name, when it is a text;
// anything else stays as it came.
inline void cut_shown_name(nlohmann::json& holder, const char* key) {
  if (!holder.is_object()) return;
  if (auto it = holder.find(key); it != holder.end() && it->is_string()) *it = shown_name(it->get_ref<const std::string&>());
}

}  // namespace launcher
