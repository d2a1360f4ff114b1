/*
 * Judges a name by its bytes against fixed ranges, so no locale can let an accented letter
 * through.
 */
#include "server/player_name.h"

#include <algorithm>

namespace launcher::server {

bool valid_player_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace launcher::server
