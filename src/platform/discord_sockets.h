// Where the Discord desktop client listens for local IPC on this system:
// Unix sockets named discord-ipc-0 to discord-ipc-9.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher::platform {

// The socket paths to try, in order. With a folder given, only the ten
// names in it; otherwise in $XDG_RUNTIME_DIR, else $TMPDIR, $TMP or $TEMP,
// else /tmp, each also in the Flatpak and Snap subfolders the client uses.
std::vector<std::filesystem::path> discord_socket_paths(const std::string& folder_override);

// Whether path is, or links to, a socket owned by the user this program runs
// as. A socket of another user could be anyone's stand-in for the Discord
// client.
bool is_own_socket(const std::filesystem::path& path);

// Whether the process at the other end of a connected Unix socket runs as
// user; false when that cannot be told. The owner of the path is checked
// before connecting, but the path can be replaced in between: only the
// peer's credentials say who answered.
bool is_peer_user(int socket_fd, unsigned user);

// is_peer_user for the user this program runs as.
bool is_own_peer(int socket_fd);

}  // namespace launcher::platform
