// Where the Discord desktop client listens for local IPC on this system:
// Unix sockets named discord-ipc-0 to discord-ipc-9.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace launcher::platform {

// The socket paths to try, in order. With a folder given, only the ten
// names in it; otherwise in $XDG_RUNTIME_DIR, else $TMPDIR, $TMP or $TEMP,
// else /tmp, each also in the Flatpak and Snap subfolders the client uses.
std::vector<std::filesystem::path> discord_socket_paths(const std::string& folder_override);

// A socket file of this user's, held open: its address reaches exactly the
// socket that was checked, whatever takes its path afterwards.
class OwnSocket {
 public:
  explicit OwnSocket(UniqueFd file) : file_(std::move(file)) {}
  // What to connect to; valid while this object lives.
  std::string address() const;

 private:
  UniqueFd file_;  // opened as a path only
};

// The socket at path when it is one owned by the user this program runs as:
// a socket of another user could be anyone's stand-in for the Discord
// client. A link is followed only in a folder no other user can write
// (sandboxed clients are commonly reached through one in the runtime
// folder); in a shared folder (/tmp) anyone could have planted it, leading
// to another socket of this user's.
std::optional<OwnSocket> open_own_socket(const std::filesystem::path& path);

// Whether the process at the other end of a connected Unix socket runs as
// user; false when that cannot be told. The owner of the path is checked
// before connecting, but the path can be replaced in between: only the
// peer's credentials say who answered.
bool is_peer_user(int socket_fd, unsigned user);

// is_peer_user for the user this program runs as.
bool is_own_peer(int socket_fd);

}  // namespace launcher::platform
