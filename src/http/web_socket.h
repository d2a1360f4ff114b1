// A WebSocket client, plain (ws) or over TLS (wss), for the friends service
// (text messages) and the relay (binary messages). Over TLS the server's
// certificate and its host name are checked before anything is sent. Beast
// stays inside the .cpp.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::http {

// Incoming messages longer than this end the connection.
inline constexpr std::size_t kLongestMessage = 4 * 1024 * 1024;

// How long opening a WebSocket may take, from the name's lookup to the
// upgrade's answer, unless the caller gives its own.
inline constexpr runtime::Duration kWebSocketOpenLimit = std::chrono::seconds(10);

// The time limits of a WebSocket, so that a peer that never answers, or has
// gone without a word (a half-open connection), cannot keep it, and its
// socket, for as long as TCP takes to notice.
struct WebSocketLimits {
  // Opening that has not ended by then fails with "timed out".
  runtime::Duration open = kWebSocketOpenLimit;
  // Nothing from the peer for this long ends the connection: a read then
  // fails. Halfway through a silence a ping goes out, which a live peer's
  // WebSocket layer answers by itself, so a quiet but live peer stays.
  std::optional<runtime::Duration> idle;
  // How long closing waits for the peer's close frame (and for the peer to
  // end the connection after one) before the connection is ended anyway.
  runtime::Duration close = std::chrono::seconds(5);
};

// What one read gave.
struct SocketRead {
  enum class Kind { text, binary, other, closed, failed };
  Kind kind;
  std::string text;         // the message (text, binary) or the failure (failed)
  std::error_code error{};  // failed
};

class WebSocket {
 public:
  // Opens address ("ws://" or "wss://") within the open limit; the failure's
  // own text when it cannot ("timed out" once the limit has run out).
  // authority_pem, when not empty, is trusted in place of the system's
  // authorities (tests).
  static runtime::Task<Result<std::shared_ptr<WebSocket>>> open(std::string address, std::string authority_pem,
                                                                WebSocketLimits limits = {});

  virtual ~WebSocket() = default;
  virtual runtime::Task<Result<void>> send_text(std::string text) = 0;
  // One binary message; the error code of a failure is kept for callers
  // that tell a reset connection from other faults.
  virtual runtime::Task<std::error_code> send_binary(std::string_view data) = 0;
  // Sends a close frame and waits for the peer's, at most the close limit;
  // a read that waits then ends with closed (or failed, when the limit ran
  // out).
  virtual runtime::Task<void> close_gracefully() = 0;
  // Pings are answered by the socket itself and never show here.
  virtual runtime::Task<SocketRead> read() = 0;
  // Ends the connection at once; a read that waits ends with closed or failed.
  virtual void close() = 0;
  // Whether the service has sent its close frame: a send that fails after
  // that belongs to a clean end, not to a broken connection.
  virtual bool closed_by_peer() const = 0;
};

}  // namespace launcher::http
