// The joiner's side of the relay: a listener on 127.0.0.1 for the game, and
// for every connection the game makes to it, a connection through the relay
// into the host's world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "tunnel/relay_endpoint.h"

namespace launcher::tunnel {

// Connections of the game that one join carries at once. The game makes one
// or two; any other program of the player's may connect to the listener, and
// each of its connections would cost a relay connection too.
inline constexpr std::size_t kMostGameConnections = 16;

struct JoinListener {
  std::uint16_t port = 0;      // where the game connects
  runtime::AbortHandle task;   // join_tunnel_listener
};

// Opens the listener at a port the system picks and starts accepting. A
// connection of another user is closed unanswered; the connections it
// accepts end when its task is aborted.
Result<JoinListener> open_join_listener(const App& app, RelayEndpoint endpoint, std::string join_token,
                                        RelayOptions options);

}  // namespace launcher::tunnel
