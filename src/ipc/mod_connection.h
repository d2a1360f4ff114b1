// The companion mod's connections: the loop that accepts them, the reading
// side of each (authentication, then one message per line) and the writer
// that carries the queued lines to the current one. Asio stays in the files
// of this folder.
#pragma once

#include <atomic>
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
// sends its line as soon as it connects, so a handful is plenty; any more
// are closed as they come, so that idle local connections cannot use up the
// launcher's descriptors while each waits out its time.
inline constexpr std::size_t kMostAwaitingAuth = 8;

// The number of connections waiting for their authentication line; shared
// by the accept loop (which counts them in) and the connections.
using AwaitingAuth = std::shared_ptr<std::atomic<std::size_t>>;

// Starts ipc_accept_loop on the listener for the rest of the run.
void start_accept_loop(const App& app, boost::asio::ip::tcp::acceptor acceptor);

runtime::Task<void> ipc_accept_loop(App app, boost::asio::ip::tcp::acceptor acceptor);
// Counted in awaiting until its first line has been judged. Once the mod has
// authenticated, queue becomes the current connection; queue must hold this
// task's handle, which a newer mod or an overflow of queue aborts.
runtime::Task<void> handle_mod_connection(App app, boost::asio::ip::tcp::socket socket, AwaitingAuth awaiting,
                                          Ipc::Sender queue);
// Writes the welcome line, then every queued line until the queue is closed
// and drained or a write fails; closes the queue when it ends.
runtime::Task<void> ipc_writer(std::shared_ptr<boost::asio::ip::tcp::socket> socket, Ipc::Sender queue);

}  // namespace launcher::ipc
