/*
 * Ends the sharing of a world; the friends connection is told only when there was a tunnel to
 * abort.
 */
#include "tunnel/hosted_world.h"

#include "friends/friends_connection.h"

namespace launcher::tunnel {

void close_hosted_world(friends::Friends& friends) {
  friends.lan_port.set(std::nullopt);
  auto tunnel = friends.host_tunnel.take();
  if (!tunnel) return;
  tunnel->abort();
  friends::friends_send(friends, {{"type", "world_closed"}});
}

}  // namespace launcher::tunnel
