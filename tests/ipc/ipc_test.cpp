#include "ipc/ipc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace launcher::ipc {
namespace {

bool connects(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(Ipc, OpensALoopbackListenerWithAFreshTokenEachStart) {
  runtime::Runtime rt(1);
  App first(rt, std::make_shared<RecordingEventSink>());
  App second(rt, std::make_shared<RecordingEventSink>());
  ASSERT_TRUE(open_companion_channel(first));
  ASSERT_TRUE(open_companion_channel(second));

  const auto& a = first.state<Ipc>();
  const auto& b = second.state<Ipc>();
  for (const auto* ipc : {&a, &b}) {
    EXPECT_EQ(ipc->token().size(), 64u);
    EXPECT_EQ(ipc->token().find_first_not_of("0123456789abcdef"), std::string::npos) << ipc->token();
    EXPECT_NE(ipc->port(), 0);
    EXPECT_TRUE(connects(ipc->port())) << "the game can reach the listener on 127.0.0.1";
    EXPECT_EQ(ipc->connection(), nullptr);
  }
  EXPECT_NE(a.token(), b.token());
  EXPECT_NE(a.port(), b.port());
}

}  // namespace
}  // namespace launcher::ipc
