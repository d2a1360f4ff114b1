#include "ipc/mod_connection.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/announced_version.h"
#include "ipc/mod_lines.h"
#include "runtime/deadline.h"
#include "runtime/loopback_listener.h"
#include "runtime/no_throw.h"
#include "runtime/peer_tasks.h"

namespace launcher::ipc {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using runtime::kNoThrow;

// Lines from the socket, each without its line feed and a carriage return
// before it. Bytes after a line stay for the next one, also when the reader
// moves to another task.
class LineReader {
 public:
  explicit LineReader(std::shared_ptr<tcp::socket> socket) : socket_(std::move(socket)) {}

  const std::shared_ptr<tcp::socket>& socket() const { return socket_; }

  // Nothing at the end of the stream, on a read failure, or when the line
  // would pass limit bytes.
  runtime::Task<std::optional<std::string>> next(std::size_t limit) {
    auto [error, size] = co_await asio::async_read_until(*socket_, asio::dynamic_buffer(buffer_, limit), '\n', kNoThrow);
    if (error) co_return std::nullopt;
    std::string line = buffer_.substr(0, size - 1);
    buffer_.erase(0, size);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    co_return line;
  }

 private:
  std::shared_ptr<tcp::socket> socket_;
  std::string buffer_;
};

// Ends a mod's connection on every way out of its task. The mod counts as
// gone (its world closed, its presence told) when it left or stopped
// reading, not when a newer mod replaced it or the launcher is closing.
class ConnectionEnd {
 public:
  ConnectionEnd(const App& app, std::shared_ptr<tcp::socket> socket, Ipc::Sender queue)
      : app_(app), socket_(std::move(socket)), queue_(std::move(queue)) {}
  ConnectionEnd(const ConnectionEnd&) = delete;
  ConnectionEnd& operator=(const ConnectionEnd&) = delete;

  void left() { left_ = true; }

  ~ConnectionEnd() {
    // The queue closes before the check below, so a mod that is gone never
    // counts as connected.
    queue_->close();
    const auto& ipc = app_.state<Ipc>();
    if ((left_ || queue_->overflowed()) && !ipc_connected(ipc))
      if (const auto& gone = ipc.hooks().gone) gone(app_);
    boost::system::error_code ignored;
    socket_->close(ignored);
  }

 private:
  App app_;
  std::shared_ptr<tcp::socket> socket_;
  Ipc::Sender queue_;
  bool left_ = false;
};

// The authenticated mod's connection until it ends, a newer mod replaces it
// or its queue overflows (both abort it through its outbox).
runtime::Task<void> serve_mod_connection(App app, LineReader reader, Ipc::Sender queue) {
  // However the task ends, the socket closes on this task's strand, which
  // also ends a writer stuck on a mod that does not read.
  ConnectionEnd end(app, reader.socket(), queue);
  // The writer shares this task's strand, so closing the socket never races
  // with a write in progress. It ends with this task, and with the runtime.
  runtime::PeerTasks writer(1);
  writer.start(co_await asio::this_coro::executor, ipc_writer(reader.socket(), queue));

  const auto& hooks = app.state<Ipc>().hooks();
  for (;;) {
    auto line = co_await reader.next(kLongestLine);
    if (!line) break;
    auto read = read_mod_line(*line);
    if (read.kind == ModLine::Kind::end) break;
    if (read.kind == ModLine::Kind::message && hooks.message) hooks.message(app, read.message);
  }
  end.left();
}

}  // namespace

void start_accept_loop(const App& app, tcp::acceptor acceptor) {
  runtime::spawn_until_shutdown(app.runtime().executor(), ipc_accept_loop(app, std::move(acceptor)));
}

runtime::Task<void> ipc_accept_loop(App app, tcp::acceptor acceptor) {
  const auto retry = app.state<Ipc>().options().accept_retry;
  runtime::PeerTasks awaiting_auth(kMostAwaitingAuth);
  for (;;) {
    // Another user's connection never takes the place of the mod's while
    // it is still proving itself.
    auto [error, socket] = co_await runtime::accept_own_user(acceptor);
    if (!error) {
      awaiting_auth.start_in_place_of_oldest(app.runtime().executor(),
                                             authenticate_mod_connection(app, std::move(socket)));
      continue;
    }
    // Only a closed listener ends the loop. Anything else (no descriptors
    // left, a connection the peer aborted before it was taken) concerns a
    // moment or one connection, and the mod must still reach the launcher
    // later in the run.
    if (error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor) co_return;
    co_await runtime::sleep_for(retry);
  }
}

runtime::Task<void> ipc_writer(std::shared_ptr<tcp::socket> socket, Ipc::Sender queue) {
  const std::string welcome = nlohmann::json{{"launcher", kAnnouncedLauncherVersion}, {"type", "welcome"}}.dump() + "\n";
  // A failed welcome is not the end: the lines after it decide.
  co_await asio::async_write(*socket, asio::buffer(welcome), kNoThrow);
  for (;;) {
    auto line = co_await queue->receive();
    if (!line) break;
    auto [error, size] = co_await asio::async_write(*socket, asio::buffer(*line), kNoThrow);
    if (error) break;
  }
  queue->close();
}

runtime::Task<void> authenticate_mod_connection(App app, tcp::socket accepted) {
  const auto& ipc = app.state<Ipc>();
  LineReader reader(std::make_shared<tcp::socket>(std::move(accepted)));
  auto first = co_await runtime::within(ipc.options().auth_timeout, reader.next(kLongestAuthLine));
  if (!first || !*first || !authenticates(**first, ipc.token())) {
    boost::system::error_code ignored;
    reader.socket()->close(ignored);
    co_return;
  }
  // Current before its writer can welcome the mod, so a mod that has been
  // welcomed always counts as connected. A newer mod that replaces this one
  // before the task is owned still stops it (see Outbox::own).
  auto outbox = std::make_shared<Outbox>();
  app.state<Ipc>().install(outbox);
  auto serving = serve_mod_connection(app, std::move(reader), outbox);
  outbox->own(runtime::spawn(app.runtime().executor(), std::move(serving)));
}

}  // namespace launcher::ipc
