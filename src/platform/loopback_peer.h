// Who is at the other end of a TCP connection that came in on the loopback
// address. Any local user may connect to a listener on 127.0.0.1; the system
// lists every connection with the user that owns its socket, so a listener
// meant for this user's own programs can tell theirs from another user's.
#pragma once

#include <sys/types.h>

#include "core/result.h"

namespace launcher::platform {

// The user owning the other end of the connected socket, as the system lists
// it; fails when the connection is not found there (its peer has gone).
Result<uid_t> loopback_peer_user(int socket);

// Whether the other end belongs to the user this process runs as; false when
// that cannot be told.
bool loopback_peer_is_own_user(int socket);

}  // namespace launcher::platform
