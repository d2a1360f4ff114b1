#include "platform/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/unique_fd.h"

namespace launcher::platform {
namespace {


// One end of a TCP connection as the kernel's socket table keys it.
struct Endpoint {
  int family = AF_INET;
  std::uint32_t address[4] = {};  // network order; an IPv4 address in the first word
  std::uint16_t port = 0;         // network order
};

// An IPv4 address seen through an IPv6 socket (::ffff:a.b.c.d) is keyed as
// the IPv4 address it is.
bool is_mapped(const in6_addr& address) {
  static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(address.s6_addr, prefix, sizeof prefix) == 0;
}

std::optional<Endpoint> endpoint_of(const sockaddr_storage& storage) {
  Endpoint out;
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    std::memcpy(out.address, &v4.sin_addr, 4);
    out.port = v4.sin_port;
    return out;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    if (is_mapped(v6.sin6_addr)) {
      std::memcpy(out.address, v6.sin6_addr.s6_addr + 12, 4);
    } else {
      out.family = AF_INET6;
      std::memcpy(out.address, &v6.sin6_addr, 16);
    }
    out.port = v6.sin6_port;
    return out;
  }
  return std::nullopt;
}

// A socket only a closing connection leaves (TIME_WAIT, a half-made one)
// is listed with no process's socket behind it and the user 0; a listener
// is nobody's peer.
bool held_by_a_process(const inet_diag_msg& found) {
  return found.idiag_inode != 0 && found.idiag_state != TCP_TIME_WAIT && found.idiag_state != TCP_SYN_RECV &&
         found.idiag_state != TCP_LISTEN;
}

// Asks the kernel's socket table for the one TCP socket whose own end is
// `at` and whose other end is `to`: a lookup by the connection's key, not a
// read of the whole table, so its cost does not grow with the connections
// other users make.
Result<uid_t> owner_of(const Endpoint& at, const Endpoint& to) {
  UniqueFd query(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!query) return fail(std::strerror(errno));
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(at.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = at.port;
  message.request.id.idiag_dport = to.port;
  std::memcpy(message.request.id.idiag_src, at.address, sizeof at.address);
  std::memcpy(message.request.id.idiag_dst, to.address, sizeof to.address);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(query.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return fail(std::strerror(errno));

  alignas(nlmsghdr) char answer[8192];
  ssize_t got;
  // The kernel answers a query for one socket within the request itself:
  // the answer is there once sendto returns, and is read without waiting,
  // so the check may run on any thread, an accept loop's among them.
  do got = ::recv(query.get(), answer, sizeof answer, MSG_DONTWAIT);
  while (got < 0 && errno == EINTR);
  if (got < 0) return fail(std::strerror(errno));
  const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
  if (!NLMSG_OK(reply, static_cast<unsigned>(got))) return fail("the socket table's answer is cut short");
  if (reply->nlmsg_type == NLMSG_ERROR) {
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof *error)) return fail("the socket table's answer is cut short");
    return fail(error->error == -ENOENT ? std::string("the connection is not listed")
                                        : std::string(std::strerror(-error->error)));
  }
  if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return fail("the socket table's answer is not a socket");
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
  if (!held_by_a_process(*found)) return fail("no process holds the other end of the connection");
  return static_cast<uid_t>(found->idiag_uid);
}

}  // namespace

Result<uid_t> loopback_peer_user(int socket) {
  sockaddr_storage ours{}, theirs{};
  socklen_t ours_length = sizeof ours, theirs_length = sizeof theirs;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &ours_length) != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &theirs_length) != 0)
    return fail(std::strerror(errno));
  auto here = endpoint_of(ours);
  auto there = endpoint_of(theirs);
  if (!here || !there || here->family != there->family) return fail("not a TCP connection");
  // The peer's socket is keyed with the two ends the other way round.
  auto owner = owner_of(*there, *here);
  if (!owner) return fail(fmt::format("the connection from port {}: {}", ntohs(there->port), owner.error()));
  return owner;
}

bool loopback_peer_is_own_user(int socket) {
  auto owner = loopback_peer_user(socket);
  return owner && *owner == ::geteuid();
}

}  // namespace launcher::platform
