// The joiner's side of the relay: a listener on 127.0.0.1 for the game, and
// for every connection the game makes to it, a connection through the relay
// into the host's world.
#pragma once

#include <cstdint>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "tunnel/relay_endpoint.h"

namespace launcher::tunnel {

struct JoinListener {
  std::uint16_t port = 0;      // where the game connects
  runtime::AbortHandle task;   // join_tunnel_listener
};

// Opens the listener at a port the system picks and starts accepting.
Result<JoinListener> open_join_listener(const App& app, RelayEndpoint endpoint, std::string join_token,
                                        RelayOptions options);

}  // namespace launcher::tunnel
