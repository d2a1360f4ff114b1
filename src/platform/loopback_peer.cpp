#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "platform/whole_file.h"

namespace launcher::platform {
namespace {

// An address in its IPv6 form, IPv4 ones mapped, so that a peer's IPv6
// socket that reached an IPv4 listener still matches.
using RawAddress = std::array<unsigned char, 16>;

struct Endpoint {
  RawAddress address{};
  unsigned port = 0;
  bool operator==(const Endpoint&) const = default;
};

RawAddress mapped(const in_addr& v4) {
  RawAddress out{};
  out[10] = out[11] = 0xff;
  std::memcpy(out.data() + 12, &v4, 4);
  return out;
}

std::optional<Endpoint> endpoint_of(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    return Endpoint{mapped(v4.sin_addr), ntohs(v4.sin_port)};
  }
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    Endpoint out;
    std::memcpy(out.address.data(), &v6.sin6_addr, 16);
    out.port = ntohs(v6.sin6_port);
    return out;
  }
  return std::nullopt;
}

// The table prints each 32-bit word of an address as the number its bytes
// make in this machine's order.
std::optional<RawAddress> parse_raw_address(const char* hex, std::size_t length) {
  if (length != 8 && length != 32) return std::nullopt;
  unsigned char bytes[16];
  for (std::size_t word = 0; word < length / 8; ++word) {
    char piece[9] = {};
    std::memcpy(piece, hex + word * 8, 8);
    char* end = nullptr;
    const auto value = static_cast<std::uint32_t>(std::strtoul(piece, &end, 16));
    if (end != piece + 8) return std::nullopt;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  if (length == 8) {
    in_addr v4;
    std::memcpy(&v4, bytes, 4);
    return mapped(v4);
  }
  RawAddress out;
  std::memcpy(out.data(), bytes, 16);
  return out;
}

// TIME_WAIT and LISTEN entries name no process's socket.
constexpr unsigned kTimeWait = 0x06;
constexpr unsigned kListen = 0x0A;

// The owner of the table's socket whose own end is `at` and whose other end
// is `to`.
std::optional<uid_t> owner_in(const char* table, const Endpoint& at, const Endpoint& to) {
  const auto text = read_file_bytes(table);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    char local[33] = {}, remote[33] = {};
    unsigned local_port = 0, remote_port = 0, state = 0, uid = 0;
    if (std::sscanf(line.c_str(), " %*u: %32[0-9A-Fa-f]:%x %32[0-9A-Fa-f]:%x %x %*x:%*x %*x:%*x %*x %u", local,
                    &local_port, remote, &remote_port, &state, &uid) != 6)
      continue;
    if (local_port != at.port || remote_port != to.port || state == kTimeWait || state == kListen) continue;
    auto local_address = parse_raw_address(local, std::strlen(local));
    auto remote_address = parse_raw_address(remote, std::strlen(remote));
    if (local_address == at.address && remote_address == to.address) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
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
  if (!here || !there) return fail("not a TCP connection");
  // The peer's socket is listed with the two ends the other way round.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    if (auto owner = owner_in(table, *there, *here)) return *owner;
  return fail(fmt::format("the connection from port {} is not listed", there->port));
}

bool loopback_peer_is_own_user(int socket) {
  auto owner = loopback_peer_user(socket);
  return owner && *owner == ::geteuid();
}

}  // namespace launcher::platform
