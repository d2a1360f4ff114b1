#include "platform/discord_sockets.h"

#include <cstdlib>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace launcher::platform {
namespace {

constexpr int kSocketCount = 10;

std::filesystem::path runtime_folder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "/tmp";
}

}  // namespace

std::vector<std::filesystem::path> discord_socket_paths(const std::string& folder_override) {
  std::vector<std::filesystem::path> folders;
  if (!folder_override.empty()) {
    folders.push_back(folder_override);
  } else {
    auto base = runtime_folder();
    folders = {base, base / "app" / "com.discordapp.Discord", base / "snap.discord"};
  }
  std::vector<std::filesystem::path> paths;
  for (int number = 0; number < kSocketCount; ++number)
    for (const auto& folder : folders) paths.push_back(folder / fmt::format("discord-ipc-{}", number));
  return paths;
}

bool is_own_socket(const std::filesystem::path& path) {
  // Followed: sandboxed clients are commonly reached through a link in the
  // runtime folder. Where the link points does not matter, as the owner of
  // what it reaches is checked here and the peer's credentials after connecting.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

bool is_peer_user(int socket_fd, unsigned user) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return size == sizeof credentials && credentials.uid == user;
}

bool is_own_peer(int socket_fd) { return is_peer_user(socket_fd, ::geteuid()); }

}  // namespace launcher::platform
