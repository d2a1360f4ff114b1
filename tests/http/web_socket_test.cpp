// Ending a WebSocket at once ends the connection at the service, whoever
// else holds a copy of its descriptor.
#include "http/web_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "runtime/deadline.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/test_authority.h"

namespace launcher::http {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;

// Copies of this process's descriptors connected to the port, as a child
// started mid-way or a library's own copy would hold them.
std::vector<platform::UniqueFd> copies_of_sockets_to(std::uint16_t port) {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    fds.push_back(std::stoi(entry.path().filename().string()));
  std::vector<int> connected;
  for (int fd : fds) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      connected.push_back(fd);
  }
  // Copied only now: a copy may take the number the listing's own folder
  // descriptor had.
  std::vector<platform::UniqueFd> copies;
  for (int fd : connected) copies.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  return copies;
}

TEST(WebSocket, CloseEndsTheConnectionAtTheServiceWhileACopyOfTheDescriptorLives) {
  test::TestAuthority authority;
  struct Case {
    const char* name;
    std::optional<test::TlsIdentity> identity;
  };
  const Case cases[] = {{"plain", std::nullopt}, {"over TLS", authority.issue()}};
  runtime::Runtime rt{2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FakeHttpServer> service;
    if (c.identity) service.emplace(*c.identity); else service.emplace();
    service->websocket("/ws", {.on_message = [](const std::string&) { return std::vector<std::string>{}; }});
    std::string address = service->url("/ws");
    address.replace(0, 4, "ws");  // http -> ws, https -> wss
    auto opened = test::block_on(rt, WebSocket::open(address, c.identity ? authority.certificate_pem() : ""));
    ASSERT_TRUE(opened) << opened.error();
    auto socket = std::move(*opened);
    ASSERT_TRUE(test::block_on(rt, socket->send_text("hello")));
    ASSERT_TRUE(test::eventually([&] { return service->websocket_received().size() == 1; }));
    const auto copies = copies_of_sockets_to(service->port());
    ASSERT_EQ(copies.size(), 1u);

    socket->close();
    EXPECT_TRUE(test::eventually([&] { return service->websocket_connections() == 0; }, 3s))
        << "the service still holds the connection";
    // The copy reads the end as well, rather than waiting for more.
    char byte;
    EXPECT_EQ(::recv(copies.front().get(), &byte, 1, MSG_DONTWAIT), 0);
  }
}

// A service that takes the connection and never answers the upgrade: an
// abort ends the opening where it waits, and the task that opens goes no
// further, as at any other wait.
TEST(WebSocket, AnAbortEndsAnOpeningWhereItWaits) {
  FakeHttpServer service;
  service.route("GET", "/ws", test::Reply::stall());
  std::string address = service.url("/ws");
  address.replace(0, 4, "ws");
  runtime::Runtime rt{2};
  std::atomic<bool> went_on{false};
  auto opening = runtime::spawn(rt.executor(), [&]() -> runtime::Task<void> {
    const WebSocketLimits patient{.open = 1h};  // named first: see runtime.h on g++ 12
    [[maybe_unused]] auto opened = co_await WebSocket::open(address, "", patient);
    went_on = true;
  });
  ASSERT_TRUE(test::eventually([&] { return service.requests().size() == 1; })) << "the upgrade was asked for";
  opening.abort();
  ASSERT_TRUE(test::eventually([&] { return opening.is_finished(); }));
  EXPECT_FALSE(went_on) << "the opening answered the abort as a failure of its own";
  EXPECT_TRUE(test::eventually([&] { return copies_of_sockets_to(service.port()).empty(); }))
      << "the socket went with the opening";
}

// The same service under the opening's own bound: the opening fails once
// the bound has run out, whoever called it, and lets its socket go.
TEST(WebSocket, AnOpeningThatIsNeverAnsweredFailsAtItsBound) {
  FakeHttpServer service;
  service.route("GET", "/ws", test::Reply::stall());
  std::string address = service.url("/ws");
  address.replace(0, 4, "ws");
  runtime::Runtime rt{2};
  const auto start = std::chrono::steady_clock::now();
  auto opened = test::block_on(rt, WebSocket::open(address, "", {.open = 200ms}));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "timed out");
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(service.requests().size(), 1u) << "the upgrade was asked for before the bound ran out";
  EXPECT_TRUE(test::eventually([&] { return copies_of_sockets_to(service.port()).empty(); }))
      << "the socket went with the opening";
}

}  // namespace
}  // namespace launcher::http
