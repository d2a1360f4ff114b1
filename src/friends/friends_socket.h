// The friends service's WebSocket, plain (ws) or over TLS (wss). Over TLS the
// server's certificate and its host name are checked before anything is sent.
// Beast stays inside the .cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::friends {

// Incoming messages longer than this end the connection.
inline constexpr std::size_t kLongestMessage = 4 * 1024 * 1024;

// What one read gave.
struct SocketRead {
  enum class Kind { text, other, closed, failed };
  Kind kind;
  std::string text;  // the message (text) or the failure (failed)
};

class FriendsSocket {
 public:
  // Opens address ("ws://" or "wss://") within timeout; "connecting timed
  // out" when it runs out, else the failure's own text. authority_pem, when
  // not empty, is trusted in place of the system's authorities (tests).
  static runtime::Task<Result<std::shared_ptr<FriendsSocket>>> open(std::string address, runtime::Duration timeout,
                                                                     std::string authority_pem);

  virtual ~FriendsSocket() = default;
  virtual runtime::Task<Result<void>> send_text(std::string text) = 0;
  // Pings are answered by the socket itself and never show here.
  virtual runtime::Task<SocketRead> read() = 0;
  // Ends the connection at once; a read that waits ends with closed or failed.
  virtual void close() = 0;
  // Whether the service has sent its close frame: a send that fails after
  // that belongs to a clean end, not to a broken connection.
  virtual bool closed_by_peer() const = 0;
};

}  // namespace launcher::friends
