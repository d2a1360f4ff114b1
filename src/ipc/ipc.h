// The loopback channel to the companion mod inside the running game: the
// state object of its port, its token and its current connection. The setup
// step opens the listener on 127.0.0.1 at a port the system picks and makes a
// fresh token; the game learns both from its launch arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "runtime/sync.h"

namespace launcher::ipc {

// The bound, listening socket, waiting for the accept loop to take it.
struct CompanionListener;

class Ipc {
 public:
  // Lines queued here are written to the connected companion mod.
  using Sender = std::shared_ptr<runtime::Queue<std::string>>;

  Ipc(std::uint16_t port, std::string token, std::unique_ptr<CompanionListener> listener);
  ~Ipc();

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  Sender connection() const;
  void set_connection(Sender sender);

  // Runs fn with the current sender under the connection's lock.
  template <class F>
  bool with_connection(F&& fn) const {
    std::lock_guard lock(mutex_);
    return fn(connection_);
  }

  // The listener, once, for the loop that accepts the companion mod.
  std::unique_ptr<CompanionListener> take_listener();

 private:
  const std::uint16_t port_;
  const std::string token_;
  mutable std::mutex mutex_;
  Sender connection_;
  std::unique_ptr<CompanionListener> listener_;
};

// Queues the message's compact JSON and a line feed for the connected mod.
// False, and the message is dropped, when no mod is connected. Never waits.
bool ipc_send(const App& app, const nlohmann::json& message);

// The two JVM properties that tell the companion mod where the channel is
// and which token proves it is this launcher's game; none without a channel.
std::vector<std::string> ipc_jvm_args(const App& app);

// Binds 127.0.0.1 at a system-assigned port, non-blocking, draws a fresh
// token and registers Ipc. Fails with the system's text when the socket
// cannot be bound or asked for its port.
Result<void> open_companion_channel(const App& app);

}  // namespace launcher::ipc
