/*
 * Lists candidate socket paths, opens one as a checked handle, and asks the kernel who answers on
 * a connected socket. The handle pins the file that was checked, so the connection goes through
 * its address rather than the path. The peer check needs a connected socket and so comes last.
 */
#include "platform/discord_sockets.h"

#include <cstdlib>

#include <fcntl.h>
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
    // A variable set to empty text counts as unset.
    if (value && *value) return value;
  }
  return "/tmp";
}

// A folder where only this user can make or replace names.
bool only_this_user_writes(int folder) {
  struct stat info {};
  // 022 is the write bits of group and others: 0755 passes, 0775 does not. A failed fstat counts
  // as shared.
  return ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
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
  // The number is the outer loop, so discord-ipc-0 is tried in every folder before discord-ipc-1.
  for (int number = 0; number < kSocketCount; ++number)
    for (const auto& folder : folders) paths.push_back(folder / fmt::format("discord-ipc-{}", number));
  return paths;
}

std::string OwnSocket::address() const { return fmt::format("/proc/self/fd/{}", file_.get()); }

std::optional<OwnSocket> open_own_socket(const std::filesystem::path& path) {
  UniqueFd folder(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::nullopt;
  const int follow = only_this_user_writes(folder.get()) ? 0 : O_NOFOLLOW;
  // Held as a path only: connecting through it reaches this very socket.
  UniqueFd file(::openat(folder.get(), path.filename().c_str(), O_PATH | O_CLOEXEC | follow));
  if (!file) return std::nullopt;
  struct stat info {};
  // With O_PATH, O_NOFOLLOW opens a link itself instead of failing; S_ISSOCK then turns it away
  // here.
  if (::fstat(file.get(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
  return OwnSocket(std::move(file));
}

bool is_peer_user(int socket_fd, unsigned user) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return size == sizeof credentials && credentials.uid == user;
}

bool is_own_peer(int socket_fd) { return is_peer_user(socket_fd, ::geteuid()); }

}  // namespace launcher::platform
