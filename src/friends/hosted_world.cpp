/*
 * Takes the relay task's handle out of its slot, so that only one caller stops it and reports
 * world_closed.
 */
#include "friends/hosted_world.h"

#include "friends/friends_connection.h"

namespace launcher::friends {

void close_hosted_world(Friends& friends) {
  friends.lan_port.set(std::nullopt);
  auto tunnel = friends.host_tunnel.take();
  if (!tunnel) return;
  tunnel->abort();
  friends_send(friends, {{"type", "world_closed"}});
}

}  // namespace launcher::friends
