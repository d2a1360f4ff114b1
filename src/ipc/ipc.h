// The loopback channel to the companion mod inside the running game: the
// state object of its port, its token and its current connection. The setup
// step opens the listener on 127.0.0.1 at a port the system picks and makes a
// fresh token; the game learns both from its launch arguments and must send
// the token on its first line before anything else is read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/guarded.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "runtime/sync.h"

namespace launcher::ipc {

// What the launcher does with what the companion mod says, given when the
// channel opens. Without them, the mod's messages are read and dropped.
struct IpcHooks {
  // One message of an authenticated connection, handled completely before
  // the next line is read.
  std::function<void(const App&, const nlohmann::json&)> message;
  // The mod is gone and no other took its place.
  std::function<void(const App&)> gone;
};

struct IpcOptions {
  // How long a new connection has to send its authentication line.
  runtime::Duration auth_timeout = std::chrono::seconds{5};
  // The pause after the system refuses an accept for want of resources.
  runtime::Duration accept_retry = std::chrono::milliseconds{100};
};

// Bytes of lines that may wait for one connection's writer. A mod that stops
// reading (a frozen game) would otherwise grow the queue with every friends
// event, each of which carries the whole list again.
inline constexpr std::size_t kMostQueuedBytes = 8 * 1024 * 1024;

// The lines waiting for one connection's writer, and the connection task
// they belong to: ending the box ends the connection.
class Outbox {
 public:
  explicit Outbox(std::size_t most_bytes = kMostQueuedBytes) : most_bytes_(most_bytes) {}

  // False once closed. A line that would take the queue past the bound ends
  // the connection instead.
  bool send(std::string line);
  runtime::Task<std::optional<std::string>> receive();
  void close() { queue_.close(); }
  bool is_closed() const { return queue_.is_closed(); }
  // Whether the box was ended because its mod stopped reading.
  bool overflowed() const { return overflowed_.load(); }

  // The task that reads the connection; given once it is spawned, which may
  // be after the box was ended: the task is then stopped at once.
  void own(runtime::AbortHandle task);
  // Closes the queue and stops the connection's task, which drops its socket.
  void end_connection();

 private:
  const std::size_t most_bytes_;
  runtime::Queue<std::string> queue_;
  std::atomic<std::size_t> bytes_{0};
  std::atomic<bool> overflowed_{false};
  Guarded<std::optional<runtime::AbortHandle>> task_;
};

class Ipc {
 public:
  // Lines queued here are written to the connected companion mod.
  using Sender = std::shared_ptr<Outbox>;

  Ipc(std::uint16_t port, std::string token, IpcOptions options = {}, IpcHooks hooks = {});

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const IpcOptions& options() const { return options_; }
  const IpcHooks& hooks() const { return hooks_; }

  // Makes sender the current connection. The one it replaces is ended, its
  // reading included: only the newest mod speaks for the game.
  void install(Sender sender);

  // The current connection; empty until a mod has authenticated.
  Guarded<Sender> connection;

 private:
  const std::uint16_t port_;
  const std::string token_;
  const IpcOptions options_;
  const IpcHooks hooks_;
};

// Queues the message's compact JSON and a line feed for the connected mod.
// False, and the message is dropped, when no mod is connected. Never waits.
bool ipc_send(const Ipc& ipc, const nlohmann::json& message);
// The same through the application; false when the channel is not open.
bool ipc_send(const App& app, const nlohmann::json& message);

// Whether a mod has authenticated and its connection still takes messages.
bool ipc_connected(const Ipc& ipc);
bool ipc_connected(const App& app);

// "-Dfriendjoin.ipcPort={port}" and "-Dfriendjoin.ipcToken={token}", for the
// game's JVM.
std::vector<std::string> ipc_jvm_args(const Ipc& ipc);
// The same through the application; none without a channel.
std::vector<std::string> ipc_jvm_args(const App& app);

// Binds 127.0.0.1 at a system-assigned port, draws a fresh token, registers
// Ipc and starts accepting the mod. Fails with the system's text when the
// socket cannot be bound or asked for its port.
Result<void> open_ipc(const App& app, IpcHooks hooks, IpcOptions options = {});

}  // namespace launcher::ipc
