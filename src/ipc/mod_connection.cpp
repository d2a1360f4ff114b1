#include "ipc/mod_connection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/announced_version.h"
#include "ipc/mod_lines.h"
#include "ipc/mod_messages.h"
#include "runtime/no_throw.h"

namespace launcher::ipc {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using runtime::kNoThrow;

// Lines from the socket, each without its line feed and a carriage return
// before it. Bytes after a line stay for the next one.
class LineReader {
 public:
  explicit LineReader(tcp::socket& socket) : socket_(socket) {}

  // Nothing at the end of the stream, on a read failure, or when the line
  // would pass limit bytes.
  runtime::Task<std::optional<std::string>> next(std::size_t limit) {
    auto [error, size] = co_await asio::async_read_until(socket_, asio::dynamic_buffer(buffer_, limit), '\n', kNoThrow);
    if (error) co_return std::nullopt;
    std::string line = buffer_.substr(0, size - 1);
    buffer_.erase(0, size);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    co_return line;
  }

 private:
  tcp::socket& socket_;
  std::string buffer_;
};

// Counts a connection out of those awaiting authentication, once.
class AuthWait {
 public:
  explicit AuthWait(AwaitingAuth awaiting) : awaiting_(std::move(awaiting)) {}
  AuthWait(const AuthWait&) = delete;
  AuthWait& operator=(const AuthWait&) = delete;
  ~AuthWait() { end(); }
  void end() {
    if (awaiting_) awaiting_->fetch_sub(1);
    awaiting_.reset();
  }

 private:
  AwaitingAuth awaiting_;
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

  void installed() { installed_ = true; }
  void left() { left_ = true; }

  ~ConnectionEnd() {
    // The queue closes before the check below, so a mod that is gone never
    // counts as connected; the writer ends with it.
    queue_->close();
    if (installed_ && (left_ || queue_->overflowed()) && !ipc_connected(app_.state<Ipc>())) forget_mod(app_);
    boost::system::error_code ignored;
    socket_->close(ignored);
  }

 private:
  App app_;
  std::shared_ptr<tcp::socket> socket_;
  Ipc::Sender queue_;
  bool installed_ = false;
  bool left_ = false;
};

}  // namespace

void start_accept_loop(const App& app, tcp::acceptor acceptor) {
  runtime::spawn(app.runtime().executor(), ipc_accept_loop(app, std::move(acceptor)));
}

runtime::Task<void> ipc_accept_loop(App app, tcp::acceptor acceptor) {
  const auto retry = app.state<Ipc>().options().accept_retry;
  auto awaiting = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
    if (!error) {
      // Only this loop counts connections in, so the look and the count
      // below cannot be overtaken by another accept.
      if (awaiting->load() >= kMostAwaitingAuth) {
        boost::system::error_code ignored;
        socket.close(ignored);
        continue;
      }
      awaiting->fetch_add(1);
      // The box holds the task before the next connection is accepted, so a
      // mod that replaces this one always finds it there to stop.
      auto outbox = std::make_shared<Outbox>();
      auto connection = handle_mod_connection(app, std::move(socket), awaiting, outbox);
      outbox->own(runtime::spawn(app.runtime().executor(), std::move(connection)));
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

runtime::Task<void> handle_mod_connection(App app, tcp::socket accepted, AwaitingAuth awaiting, Ipc::Sender queue) {
  AuthWait waiting(std::move(awaiting));
  auto& ipc = app.state<Ipc>();
  auto socket = std::make_shared<tcp::socket>(std::move(accepted));
  // However the task ends (a newer mod or a full queue stops it at a wait),
  // the socket closes on this task's strand, which also ends a writer stuck
  // on a mod that does not read.
  ConnectionEnd end(app, socket, queue);
  LineReader reader(*socket);

  auto first = co_await (reader.next(kLongestAuthLine) || runtime::sleep_for(ipc.options().auth_timeout));
  waiting.end();
  if (first.index() != 0 || !std::get<0>(first) || !authenticates(*std::get<0>(first), ipc.token())) co_return;

  ipc.install(queue);
  end.installed();
  // The writer shares this task's strand, so closing the socket never races
  // with a write in progress.
  asio::co_spawn(co_await asio::this_coro::executor, ipc_writer(socket, queue), asio::detached);

  for (;;) {
    auto line = co_await reader.next(kLongestLine);
    if (!line) break;
    auto read = read_mod_line(*line);
    if (read.kind == ModLine::Kind::end) break;
    if (read.kind == ModLine::Kind::message) handle_mod_message(app, read.message);
  }
  end.left();
}

}  // namespace launcher::ipc
