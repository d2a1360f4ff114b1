// The game this launcher started, as the friends side and the Discord
// presence both read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/account_records.h"
#include "server/catalog_records.h"

namespace launcher::friends {

// The game this launcher started and that runs now.
struct RunningGame {
  server::Profile profile;              // the catalog entry or pack card that was launched
  std::optional<std::string> packHash;  // the card's packHash when it is a text
  std::uint64_t startedAt = 0;          // Unix seconds
  std::optional<auth::Session> startedBy;  // the account signed in when it was launched
};

}  // namespace launcher::friends
