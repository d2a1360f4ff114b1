#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "support/other_user_client.h"

namespace launcher::platform {
namespace {

using namespace std::chrono_literals;
using launcher::test::kNobody;
using launcher::test::OtherUserClient;

// Closes its descriptor when it goes; a negative number means it holds none. A copy would close
// the same number twice, so it is handed on by reference or behind a shared_ptr.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A listener on 127.0.0.1; answers its port.
std::uint16_t listen_on_loopback(Fd& listener) {
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind picks a free one and getsockname reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener.fd, 8), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A connection of this process, through a socket of the family given.
std::shared_ptr<Fd> connect_here(std::uint16_t port, int family) {
  auto client = std::make_shared<Fd>();
  client->fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(client->fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    // The IPv4 address in its IPv6-mapped form: the client's socket is IPv6, yet it reaches the
    // same IPv4 listener.
    EXPECT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr), 1);
    EXPECT_EQ(::connect(client->fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  return client;
}

TEST(LoopbackPeer, NamesTheUserAtTheOtherEndOfAConnection) {
  struct Case {
    const char* shows;
    bool other_user;
    int family;
  };
  const Case cases[] = {
      {"this process, IPv4", false, AF_INET},
      {"this process, through an IPv6 socket", false, AF_INET6},
      {"a process of nobody", true, AF_INET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    if (c.other_user && !OtherUserClient::possible()) {
      std::fprintf(stderr, "skipped (needs root): %s\n", c.shows);
      continue;
    }
    Fd listener;
    const auto port = listen_on_loopback(listener);
    std::shared_ptr<Fd> mine;
    std::unique_ptr<OtherUserClient> theirs;
    if (c.other_user) {
      theirs = std::make_unique<OtherUserClient>(port, kNobody, "", 5s);
      ASSERT_TRUE(theirs->connected());
    } else {
      mine = connect_here(port, c.family);
    }
    // The kernel completes the connection in the listen backlog, so connecting before accepting
    // does not block this single thread.
    Fd accepted{::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_GE(accepted.fd, 0);

    auto owner = loopback_peer_user(accepted.fd);
    ASSERT_TRUE(owner.has_value()) << owner.error();
    EXPECT_EQ(*owner, c.other_user ? kNobody : ::geteuid());
    EXPECT_EQ(loopback_peer_is_own_user(accepted.fd), !c.other_user);
    // Closing this end is what the other client must notice. The exchange leaves -1 behind, so the
    // destructor does not close that number again.
    if (theirs) {
      ::close(std::exchange(accepted.fd, -1));
      EXPECT_EQ(theirs->outcome(), OtherUserClient::Outcome::ended_by_peer);
    }
  }
}

TEST(LoopbackPeer, ASocketWithoutAPeerHasNoOwner) {
  Fd listener;
  listen_on_loopback(listener);
  // A listening socket is connected to no one: the lookup must answer an error, and the yes-or-no
  // form must turn that into no.
  EXPECT_FALSE(loopback_peer_user(listener.fd).has_value());
  EXPECT_FALSE(loopback_peer_is_own_user(listener.fd));
}

}  // namespace
}  // namespace launcher::platform
