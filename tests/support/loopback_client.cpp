/*
 * Sends and receives over one TCP connection, with a deadline on each read. Both kinds of read
 * draw on the same buffer, which one helper refills from the socket until the request can be met
 * or the deadline passes. What a failed read had gathered stays buffered for the next one.
 */
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace launcher::test {

using Clock = std::chrono::steady_clock;

LoopbackClient::LoopbackClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    ADD_FAILURE() << "couldn't connect to 127.0.0.1:" << port;
  // Sends small lines at once instead of holding them back to join later ones.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

LoopbackClient::~LoopbackClient() { close(); }

bool LoopbackClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error answer instead of a SIGPIPE
    // that would end the test process.
    auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool LoopbackClient::fill(Clock::time_point until) {
  if (ended_ || fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  pollfd entry{fd_, POLLIN, 0};
  // A negative timeout would make poll wait forever; zero still picks up bytes that are already
  // there.
  if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return false;
  char chunk[16384];
  auto got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  buffered_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> LoopbackClient::read_line(std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  for (;;) {
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      auto line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (!fill(until)) return std::nullopt;
  }
}

std::optional<std::string> LoopbackClient::read_bytes(std::size_t n, std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (buffered_.size() < n)
    if (!fill(until)) return std::nullopt;
  auto bytes = buffered_.substr(0, n);
  buffered_.erase(0, n);
  return bytes;
}

bool LoopbackClient::closed_by_peer(std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (fill(until)) buffered_.clear();
  return ended_;
}

void LoopbackClient::shutdown_send() {
  // Ends only the sending half: the peer sees the end of its input while its answer can still be
  // read here.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void LoopbackClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close, such as the destructor's, do nothing: the number may belong to another
  // descriptor by then.
  fd_ = -1;
}

}  // namespace launcher::test
