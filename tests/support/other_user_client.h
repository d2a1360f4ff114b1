// A connection to 127.0.0.1 made by a process of another user: a child
// forked as that user connects, sends a few bytes and waits for the other
// end to close the connection or answer. Needs root to change user.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace launcher::test {

// The user nobody runs as on Debian.
inline constexpr uid_t kNobody = 65534;

class OtherUserClient {
 public:
  enum class Outcome { ended_by_peer, answered, still_open, not_connected };

  // Whether this process may start one (it runs as root).
  static bool possible();

  OtherUserClient(std::uint16_t port, uid_t user, std::string bytes, std::chrono::milliseconds limit);
  ~OtherUserClient();
  OtherUserClient(const OtherUserClient&) = delete;
  OtherUserClient& operator=(const OtherUserClient&) = delete;

  // Whether the child's connection was made (waits for it to tell).
  bool connected();
  // How the connection ended, waiting at most the limit given.
  Outcome outcome();

 private:
  pid_t child_ = -1;
  int told_ = -1;  // the child writes one byte once connected
  bool reaped_ = false;
  Outcome outcome_ = Outcome::not_connected;
};

// Another user's process that keeps `at_once` connections to the port open
// for as long as this object lives, opening a new one for every one the
// other end closes: a flood of strangers' connections.
class OtherUserFlood {
 public:
  static constexpr std::size_t kMostAtOnce = 512;

  OtherUserFlood(std::uint16_t port, uid_t user, std::size_t at_once);
  ~OtherUserFlood();
  OtherUserFlood(const OtherUserFlood&) = delete;
  OtherUserFlood& operator=(const OtherUserFlood&) = delete;

  // Connections the flood has opened so far.
  std::uint64_t connections() const;

 private:
  pid_t child_ = -1;
  std::atomic<std::uint64_t>* opened_ = nullptr;  // shared with the child
};

// Several such processes flooding the port at once, as many users' tools
// could.
class OtherUserFloods {
 public:
  OtherUserFloods(std::uint16_t port, uid_t user, std::size_t processes,
                  std::size_t at_once = OtherUserFlood::kMostAtOnce);

  // Connections all of them have opened so far.
  std::uint64_t connections() const;

 private:
  std::vector<std::unique_ptr<OtherUserFlood>> floods_;
};

}  // namespace launcher::test
