// The host's side of the relay: one control connection for as long as the
// world is shared, and one data connection to the LAN world per guest
// connection the relay announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "tunnel/byte_stream.h"
#include "tunnel/relay_endpoint.h"

namespace launcher::tunnel {

// Guest connections a hosted world carries at once. A LAN world of a few
// friends needs a couple per guest (the server list's ping and the game);
// an "OPEN" past this is refused, so that a relay that floods them cannot
// use up the launcher's descriptors.
inline constexpr std::size_t kMostGuestConnections = 64;

// Called once when the relay's control connection ends: whoever shared the
// world closes it (the tunnel keeps no state of the world's own).
using WorldClosed = std::function<void()>;

// Connects with "FJ1 HOST {relay_token}", needs the answer "OK" and starts
// host_tunnel_control; answers the control task's handle.
runtime::Task<Result<runtime::AbortHandle>> open_host_tunnel(App app, RelayEndpoint endpoint, std::string relay_token,
                                                             std::uint16_t lan_port, RelayOptions options,
                                                             WorldClosed closed);

// Answers "PING" with "PONG" and starts host_tunnel_data for every "OPEN
// {id}", up to kMostGuestConnections at once; when the control connection
// ends, calls closed. The data tasks end with this task.
runtime::Task<void> host_tunnel_control(App app, std::shared_ptr<ByteStream> control, RelayEndpoint endpoint,
                                        std::uint16_t lan_port, RelayOptions options, WorldClosed closed);

// Carries one guest connection between the relay and 127.0.0.1:lan_port.
// Failures go to the standard error stream only.
runtime::Task<void> host_tunnel_data(RelayEndpoint endpoint, std::string id, std::uint16_t lan_port,
                                     RelayOptions options);

}  // namespace launcher::tunnel
