#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace launcher::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxHandOver = 64 * 1024;
constexpr auto kRetryStep = 20ms;

std::string errno_text(int err) { return std::strerror(err); }

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return fail(fmt::format("the path {} is too long for a socket", text));
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Waits until fd is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool send_all_before(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads up to and including the first line break.
std::optional<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char buffer[4096];
  while (line.size() < kMaxHandOver) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end + 1);
  }
  return std::nullopt;
}

// Connects to the running instance, sends our start and waits for its "ok".
Result<bool> hand_over(const fs::path& socket_path, std::string_view mine, std::chrono::milliseconds wait) {
  auto addr = TRY(socket_address(socket_path));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) return fail(errno_text(errno));
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      if (!send_all_before(sock.get(), mine, deadline)) return false;
      auto answer = read_line(sock.get(), deadline);
      return answer && *answer == "ok\n";
    }
    // The running instance may hold the lock but not listen yet.
    if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN) return fail(errno_text(errno));
    if (std::chrono::steady_clock::now() + kRetryStep > deadline) return false;
    std::this_thread::sleep_for(kRetryStep);
  }
}

// Installed once the guard is won; released before the program replaces
// itself with an update.
Guarded<std::shared_ptr<SingleInstanceGuard>> g_process_guard;

}  // namespace

namespace {

// A folder only this user can change: theirs, and closed to others' writes.
// Not followed when it is a link, which could lead anywhere.
bool is_private_folder(const fs::path& folder, mode_t closed_bits) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & closed_bits) == 0;
}

// Where this user's guard can live with no other user able to take the
// name first: the session's runtime folder when it is really the user's,
// else the user's own cache folder. A shared folder (/tmp) would let
// anyone make the name ahead of the user and so disable the guard.
Result<fs::path> private_base_folder() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && fs::path(runtime_dir).is_absolute() && is_private_folder(runtime_dir, 022))
    return fs::path(runtime_dir);
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && fs::path(cache).is_absolute()) return fs::path(cache);
  auto home = TRY(home_folder());
  return home / ".cache";
}

}  // namespace

Result<fs::path> single_instance_folder() {
  const auto base = TRY(private_base_folder());
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return fail(fmt::format("Couldn't make {}: {}", base.string(), ec.message()));
  const fs::path folder = base / "hearthlode";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
  if (!is_private_folder(folder, 077))
    return fail(fmt::format("{} is not a private folder of this user", folder.string()));
  return folder;
}

Result<SingleInstanceGuard::Acquired> SingleInstanceGuard::acquire(const fs::path& folder, std::string_view mine,
                                                                   std::chrono::milliseconds wait) {
  const fs::path socket_path = folder / "instance.sock";
  auto lock = TRY(FileLock::try_acquire(folder / "instance.lock", FileLock::WithoutLocks::fail));
  if (!lock) {
    // The lock is held, so an instance is running even when it does not
    // answer: starting a second one on the same data is never the way out.
    const auto answered = TRY(hand_over(socket_path, mine, wait));
    return Acquired(HandedOver{.answered = answered});
  }

  // The lock is ours, so a socket file left behind belongs to a dead instance.
  ::unlink(socket_path.c_str());
  auto addr = TRY(socket_address(socket_path));
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return fail(errno_text(errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 8) != 0)
    return fail(errno_text(errno));
  return Acquired(std::unique_ptr<SingleInstanceGuard>(
      new SingleInstanceGuard(socket_path, std::move(*lock), listener.release())));
}

SingleInstanceGuard::SingleInstanceGuard(fs::path socket_path, FileLock lock, int listen_fd)
    : listening_(Listening{std::move(socket_path), std::move(lock), listen_fd}) {}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

int SingleInstanceGuard::listen_fd() const {
  return listening_.with([](const Listening& listening) { return listening.listen_fd; });
}

std::optional<HandOverPeer> SingleInstanceGuard::accept_peer() {
  return listening_.with([](const Listening& listening) -> std::optional<HandOverPeer> {
    if (listening.listen_fd < 0) return std::nullopt;
    UniqueFd peer(::accept4(listening.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.get() < 0) return std::nullopt;
    return HandOverPeer(std::move(peer));
  });
}

HandOverPeer::Progress HandOverPeer::read_some() {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Waiting{};
    if (n <= 0) return Refused{};
    line_.append(buffer, static_cast<std::size_t>(n));
    if (auto end = line_.find('\n'); end != std::string::npos) return Line{line_.substr(0, end + 1)};
    if (line_.size() >= kMaxHandOver) return Refused{};
  }
}

void HandOverPeer::answer_taken() {
  // Three bytes fit any socket buffer: the answer never waits.
  ::send(fd_.get(), "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SingleInstanceGuard::release() {
  listening_.with([](Listening& listening) {
    if (listening.listen_fd >= 0) {
      ::unlink(listening.socket_path.c_str());
      ::close(std::exchange(listening.listen_fd, -1));
    }
    listening.lock.reset();
  });
}

void install_process_guard(std::shared_ptr<SingleInstanceGuard> guard) { g_process_guard.set(std::move(guard)); }

void release_single_instance() {
  g_process_guard.with([](const std::shared_ptr<SingleInstanceGuard>& guard) {
    if (guard) guard->release();
  });
}

}  // namespace launcher::platform
