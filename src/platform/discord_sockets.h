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

// Whether path is a socket owned by the user this program runs as. A socket
// of another user could be anyone's stand-in for the Discord client.
bool is_own_socket(const std::filesystem::path& path);

}  // namespace launcher::platform
