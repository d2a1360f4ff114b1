// UUID texts of players: the offline UUID derived from a name, and the
// hyphenated and bare forms the pages and the game use.
#pragma once

#include <string>
#include <string_view>

namespace launcher::auth {

// The name-based (version 3, MD5) UUID of "OfflinePlayer:" + name, dashed;
// the same name gives the same UUID on every machine.
std::string offline_uuid(std::string_view name);

// An id of exactly 32 ASCII characters cut 8-4-4-4-12; any other id unchanged.
std::string dashed_uuid(std::string_view id);

// Every "-" removed.
std::string undashed_uuid(std::string_view uuid);

}  // namespace launcher::auth
