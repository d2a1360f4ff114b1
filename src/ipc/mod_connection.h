// The companion mod's connections: the loop that accepts them, the reading
// side of each (authentication, then one message per line) and the writer
// that carries the queued lines to the current one. Asio stays in the files
// of this folder.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "core/app.h"
#include "ipc/ipc.h"
#include "runtime/runtime.h"

namespace launcher::ipc {

// A line longer than these ends the connection: a local process that never
// sends a line feed must not fill the launcher's memory.
inline constexpr std::size_t kLongestAuthLine = 64 * 1024;
inline constexpr std::size_t kLongestLine = 1024 * 1024;

// Connections that may wait for their authentication line at once. The mod
// sends its line as soon as it connects, so a handful is plenty; a newer one
// takes the place of the oldest, so that idle local connections can neither
// use up the launcher's descriptors while each waits out its time nor keep
// the mod out.
inline constexpr std::size_t kMostAwaitingAuth = 8;

// Starts ipc_accept_loop on the listener for the rest of the run.
void start_accept_loop(const App& app, boost::asio::ip::tcp::acceptor acceptor);

runtime::Task<void> ipc_accept_loop(App app, boost::asio::ip::tcp::acceptor acceptor);
// Waits for the connection's first line; when it authenticates, starts a task
// of its own that serves the mod and ends. The accept loop owns this task
// (not the one serving the mod), so that it can close the oldest connection
// still waiting.
runtime::Task<void> authenticate_mod_connection(App app, boost::asio::ip::tcp::socket socket);
// Writes the welcome line, then every queued line until the queue is closed
// and drained or a write fails; closes the queue when it ends.
runtime::Task<void> ipc_writer(std::shared_ptr<boost::asio::ip::tcp::socket> socket, Ipc::Sender queue);

}  // namespace launcher::ipc
