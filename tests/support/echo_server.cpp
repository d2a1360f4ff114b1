/*
 * Echoes bytes over loopback TCP, with one thread accepting and one more for each client. The
 * mutex guards the lists of sockets and threads, which the destructor uses to wake and join them
 * all. Client sockets stay open until then, even after their echo has ended.
 */
#include "support/echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

namespace launcher::test {

struct EchoServer::Impl {
  int listener = -1;
  std::uint16_t port = 0;
  // Atomic because the test reads the count without taking the mutex.
  std::atomic<std::size_t> accepted{0};
  std::mutex mutex;
  std::vector<int> clients;
  std::vector<std::thread> threads;
  std::thread acceptor;

  static void echo(int fd) {
    char chunk[65536];
    for (;;) {
      auto got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      // send may take only part of a chunk: if 1000 of 4096 bytes go out, the next round sends the
      // remaining 3096.
      for (ssize_t sent = 0; sent < got;) {
        auto n = ::send(fd, chunk + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
      }
    }
    ::shutdown(fd, SHUT_WR);
  }
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()) {
  auto& impl = *impl_;
  impl.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(impl.listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(impl.listener, 64);
  // The bind asked for port 0, so the system picked a free one; getsockname tells which.
  socklen_t length = sizeof address;
  ::getsockname(impl.listener, reinterpret_cast<sockaddr*>(&address), &length);
  impl.port = ntohs(address.sin_port);
  impl.acceptor = std::thread([&impl] {
    for (;;) {
      int fd = ::accept4(impl.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++impl.accepted;
      std::lock_guard lock(impl.mutex);
      impl.clients.push_back(fd);
      impl.threads.emplace_back(Impl::echo, fd);
    }
  });
}

EchoServer::~EchoServer() {
  auto& impl = *impl_;
  ::shutdown(impl.listener, SHUT_RDWR);
  ::close(impl.listener);
  // Joined before the lock is taken, since the acceptor needs the mutex to record a client;
  // afterwards neither list can grow.
  impl.acceptor.join();
  std::lock_guard lock(impl.mutex);
  for (int fd : impl.clients) ::shutdown(fd, SHUT_RDWR);
  for (auto& thread : impl.threads) thread.join();
  // Closed only after the joins, so no echo thread can touch a descriptor number that has been
  // reused.
  for (int fd : impl.clients) ::close(fd);
}

std::uint16_t EchoServer::port() const { return impl_->port; }
std::size_t EchoServer::connections() const { return impl_->accepted.load(); }

}  // namespace launcher::test
