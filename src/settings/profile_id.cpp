/*
 * Tests an id's length and bytes, leaving no dot or slash to form a path.
 */
#include "settings/profile_id.h"

#include <algorithm>

namespace launcher::settings {

bool valid_profile_id(std::string_view id) {
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  // all_of accepts an empty range, so emptiness is tested apart.
  return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, allowed);
}

}  // namespace launcher::settings
