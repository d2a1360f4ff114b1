/*
 * Makes loopback connections from forked children that have switched to another user. A single
 * client reports through two channels: a byte in a pipe says that the connection was made, and the
 * exit code says how it ended. A flood child instead runs until it is killed, refilling its slots
 * and counting in memory shared with the parent. The children leave through _exit, so that exit
 * handlers and destructors copied by the fork don't run in them.
 */
#include "support/other_user_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace launcher::test {
namespace {

enum ExitCode { kEnded = 0, kNotConnected = 1, kStillOpen = 2, kAnswered = 3 };

// Only calls a forked child of a threaded process may make.
bool become(uid_t user) {
  // Groups go first: once the user is no longer root, the process may not change them. The real,
  // effective and saved ids are all set, so there is no way back. The user's number serves as the
  // group's too.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0;
}

sockaddr_in loopback_port(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

[[noreturn]] void connect_as(std::uint16_t port, uid_t user, const std::string& bytes, int limit_ms, int told) {
  if (!become(user)) ::_exit(kNotConnected);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const auto address = loopback_port(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    ::_exit(kNotConnected);
  (void)!::write(told, "c", 1);
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  pollfd waiting{fd, POLLIN, 0};
  // No event within the limit means the connection is still open. An end of stream or a reset also
  // wakes poll, and recv then answers 0 or less.
  if (::poll(&waiting, 1, limit_ms) <= 0) ::_exit(kStillOpen);
  char byte;
  const auto got = ::recv(fd, &byte, 1, 0);
  ::_exit(got > 0 ? kAnswered : kEnded);
}

// A connection being made, without waiting for it.
int start_connection(const sockaddr_in& address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  // The socket is non-blocking, so the result is still pending here; a refusal shows up later in
  // poll's revents.
  if (fd >= 0) (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

[[noreturn]] void flood_as(std::uint16_t port, uid_t user, std::size_t at_once, std::atomic<std::uint64_t>* opened) {
  if (!become(user)) ::_exit(kNotConnected);
  const auto address = loopback_port(port);
  pollfd open[OtherUserFlood::kMostAtOnce];
  for (std::size_t i = 0; i < at_once; ++i) {
    open[i] = {start_connection(address), POLLIN, 0};
    opened->fetch_add(1);
  }
  for (;;) {
    if (::poll(open, at_once, -1) < 0 && errno != EINTR) ::_exit(kNotConnected);
    for (std::size_t i = 0; i < at_once; ++i) {
      // Bytes from the other end also set revents, so a connection that is answered is replaced
      // too.
      if (open[i].revents == 0) continue;
      // Closed by the other end, or refused: a new one in its place.
      ::close(open[i].fd);
      open[i] = {start_connection(address), POLLIN, 0};
      opened->fetch_add(1);
    }
  }
}

}  // namespace

bool OtherUserClient::possible() { return ::geteuid() == 0; }

OtherUserClient::OtherUserClient(std::uint16_t port, uid_t user, std::string bytes, std::chrono::milliseconds limit) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return;
  child_ = ::fork();
  if (child_ == 0) {
    ::close(pipe_ends[0]);
    connect_as(port, user, bytes, static_cast<int>(limit.count()), pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  // The parent's copy of the write end is closed by now, so a child that exits without connecting
  // gives connected() an end of file instead of an endless wait.
  told_ = pipe_ends[0];
}

OtherUserClient::~OtherUserClient() {
  if (child_ > 0 && !reaped_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (told_ >= 0) ::close(told_);
}

bool OtherUserClient::connected() {
  if (told_ < 0) return false;
  char byte;
  ssize_t got;
  do got = ::read(told_, &byte, 1);
  while (got < 0 && errno == EINTR);
  return got == 1;
}

OtherUserClient::Outcome OtherUserClient::outcome() {
  if (child_ <= 0) return Outcome::not_connected;
  if (!reaped_) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // A child ended by a signal has no exit code and counts as not connected.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kNotConnected;
    outcome_ = code == kEnded      ? Outcome::ended_by_peer
               : code == kAnswered ? Outcome::answered
               : code == kStillOpen ? Outcome::still_open
                                    : Outcome::not_connected;
  }
  return outcome_;
}

OtherUserFlood::OtherUserFlood(std::uint16_t port, uid_t user, std::size_t at_once) {
  // Shared memory, so that the child's additions reach the parent; ordinary memory would become
  // separate copies at the fork.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  opened_ = new (shared) std::atomic<std::uint64_t>(0);
  // The child's array has room for kMostAtOnce entries: a request for 1000 becomes 512.
  if (at_once > kMostAtOnce) at_once = kMostAtOnce;
  child_ = ::fork();
  if (child_ == 0) flood_as(port, user, at_once, opened_);
}

OtherUserFlood::~OtherUserFlood() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (opened_) ::munmap(opened_, sizeof(std::atomic<std::uint64_t>));
}

std::uint64_t OtherUserFlood::connections() const { return opened_ ? opened_->load() : 0; }

OtherUserFloods::OtherUserFloods(std::uint16_t port, uid_t user, std::size_t processes, std::size_t at_once) {
  for (std::size_t i = 0; i < processes; ++i) floods_.push_back(std::make_unique<OtherUserFlood>(port, user, at_once));
}

std::uint64_t OtherUserFloods::connections() const {
  std::uint64_t all = 0;
  for (const auto& flood : floods_) all += flood->connections();
  return all;
}

}  // namespace launcher::test
