// Who is at the other end of a TCP connection that came in on the loopback
// address. Any local user may connect to a listener on 127.0.0.1; the
// kernel's socket table keeps every socket with the user that owns it, so a
// listener meant for this user's own programs can tell theirs from another
// user's. The table is asked for the one socket by the connection's key, so
// a check costs the same however many connections others hold, and it
// never waits: the kernel answers within the request.
#pragma once

#include <sys/types.h>

#include "core/result.h"

namespace launcher::platform {

// The user owning the other end of the connected socket, as the system keeps
// it; fails when no process holds that end any more (its peer has gone or
// closed it).
Result<uid_t> loopback_peer_user(int socket);

// Whether the other end belongs to the user this process runs as; false when
// that cannot be told.
bool loopback_peer_is_own_user(int socket);

}  // namespace launcher::platform
