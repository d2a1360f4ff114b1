// Puts a catalog in place as the one the server holds, the way a refresh
// round that begins and ends now would: any round already under way that
// ends later is judged against it as against any newer round.
#pragma once

#include <memory>
#include <utility>

#include "server/server_state.h"

namespace launcher::test {

inline void hold_catalog(server::Server& server, server::Catalog catalog) {
  auto& rounds = server.refresh_rounds();
  const auto round = rounds.begin();
  rounds.end(round, std::make_shared<const server::Catalog>(std::move(catalog)), false);
}

}  // namespace launcher::test
