/*
 * Runs an HTTP and WebSocket server on a loopback port, with every connection a coroutine on one
 * thread. A session reads a request, lets pick log it and choose the handler, and has answer send
 * the reply, deliberate misbehaviour included; an upgrade with a matching script moves to
 * websocket_session. Routes and logs are shared with the test under a mutex and the counters are
 * atomic, while open WebSockets belong to the server's thread and are reached by posting to it.
 * Handlers run on that thread too, so one that blocks holds up every connection.
 */
#include "support/fake_http_server.h"

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <future>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>

namespace launcher::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::ip::tcp;
using asio::use_awaitable;
using TlsStream = beast::ssl_stream<tcp::socket>;

namespace {

struct Route {
  std::string method;
  std::string path;
  bool prefix;
  Handler handler;
};

struct WebSocketRoute {
  std::string path;
  WebSocketScript script;
};

// What the server keeps of an open WebSocket, whatever carries it: frames
// go out through one writer, in order.
struct WebSocketOutbox {
  // The timer never runs out by itself. It serves as a signal: the writer waits on it, and
  // cancelling it wakes the writer.
  explicit WebSocketOutbox(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  std::deque<std::string> outbox;
  asio::steady_timer wake;
  bool closing = false;

  // For the server's thread only, as there is no lock. If the writer is busy sending, the cancel
  // wakes nobody, and the text is found when the writer next looks at the outbox.
  void push(std::string text) {
    outbox.push_back(std::move(text));
    wake.cancel();
  }
  // Drops nothing: the writer still sends what is queued before it closes the WebSocket.
  void close() {
    closing = true;
    wake.cancel();
  }
};

// Adds the typed stream to the part that is the same for plain and TLS connections, so one list
// can hold both. The base is initialised first, so the executor is read before the stream is moved
// away.
template <class Stream>
struct WebSocketConnection : WebSocketOutbox {
  explicit WebSocketConnection(Stream stream)
      : WebSocketOutbox(stream.get_executor()), ws(std::move(stream)) {}
  beast::websocket::stream<Stream> ws;
};

// These overloads let the templates below reach the TCP socket under either kind of stream.
tcp::socket& tcp_of(tcp::socket& stream) { return stream; }
tcp::socket& tcp_of(TlsStream& stream) { return stream.next_layer(); }

// Counts a request as in flight for the life of its answer.
class InFlight {
 public:
  InFlight(std::atomic<std::size_t>& now, std::atomic<std::size_t>& peak) : now_(now) {
    std::size_t n = ++now_;
    std::size_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once this count is stored or a higher one
    // is already there: with a peak of 3 and n of 5, it stores 5 unless another request has raised
    // the peak to 5 or more.
    while (n > seen && !peak.compare_exchange_weak(seen, n)) {
    }
  }
  ~InFlight() { --now_; }

 private:
  std::atomic<std::size_t>& now_;
};

bool peer_closed(tcp::socket& socket) {
  char c;
  // Peeking leaves the byte for the real reader. Zero means the peer has ended its side; EAGAIN
  // means open but quiet.
  ssize_t n = ::recv(socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Waits for the duration; false as soon as the peer closes the connection.
awaitable<bool> pause(tcp::socket& socket, Millis duration) {
  asio::steady_timer timer(socket.get_executor());
  timer.expires_after(duration);
  using namespace asio::experimental::awaitable_operators;
  while (asio::steady_timer::clock_type::now() < timer.expiry()) {
    // Whichever finishes first cancels the other; index 0 is the timer.
    auto first = co_await (timer.async_wait(use_awaitable) || socket.async_wait(tcp::socket::wait_read, use_awaitable));
    if (first.index() == 0) co_return true;
    // Readable can mean data or the end, so the socket is asked which. With data left unread it
    // would stay readable and the wait above would return at once, so from then on only the timer
    // is awaited.
    if (peer_closed(socket)) co_return false;
    // The client sent more (a next request); it waits in the socket.
    co_await timer.async_wait(use_awaitable);
  }
  co_return true;
}

// Holds the connection without a word until the peer closes it.
awaitable<void> stall(tcp::socket& socket) {
  for (;;) {
    co_await socket.async_wait(tcp::socket::wait_read, use_awaitable);
    if (peer_closed(socket)) co_return;
    // What arrives is read and thrown away; left in the socket, it would make the wait return at
    // once, over and over.
    char sink[4096];
    socket.read_some(asio::buffer(sink));
  }
}

// The framing is a complete header line with its line end, put after the reply's own headers. The
// last empty line ends the head.
std::string head(const Reply& reply, std::string_view framing, bool keep_alive) {
  std::string reason(http::obsolete_reason(static_cast<http::status>(reply.status)));
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason);
  for (auto& [name, value] : reply.headers) out += fmt::format("{}: {}\r\n", name, value);
  out += framing;
  if (!keep_alive) out += "Connection: close\r\n";
  return out + "\r\n";
}

// Sends the reply; answers whether the connection can serve another request.
template <class Stream>
awaitable<bool> answer(Stream& stream, const Reply& reply, bool keep_alive) {
  tcp::socket& socket = tcp_of(stream);
  // The delay comes before every kind of reply, so a stall or reset can be late as well.
  if (reply.delay.count() > 0 && !co_await pause(socket, reply.delay)) co_return false;
  switch (reply.kind) {
    case Reply::Kind::stall:
      co_await stall(socket);
      co_return false;
    case Reply::Kind::reset:
      // Lingering for zero seconds makes close send a reset instead of an orderly end.
      socket.set_option(asio::socket_base::linger(true, 0));
      socket.close();
      co_return false;
    case Reply::Kind::cut_short: {
      // The head promises declared_length bytes but only the body follows. Keep-alive is off, as
      // the connection ends here.
      auto bytes = head(reply, fmt::format("Content-Length: {}\r\n", reply.declared_length), false) + reply.body;
      co_await asio::async_write(stream, asio::buffer(bytes), use_awaitable);
      // The end goes out beneath any TLS layer, so a TLS client sees the connection stop without a
      // closing message.
      socket.shutdown(tcp::socket::shutdown_send);
      socket.close();
      co_return false;
    }
    case Reply::Kind::answer:
      break;
  }
  if (!reply.pieces) {
    auto bytes = head(reply, fmt::format("Content-Length: {}\r\n", reply.body.size()), keep_alive) + reply.body;
    co_await asio::async_write(stream, asio::buffer(bytes), use_awaitable);
    co_return keep_alive;
  }
  std::uint64_t total = 0;
  // Content-Length goes out before the first piece, so the sizes are added up beforehand.
  for (auto& p : *reply.pieces) total += p.data.size();
  auto framing = reply.chunked ? std::string("Transfer-Encoding: chunked\r\n") : fmt::format("Content-Length: {}\r\n", total);
  auto bytes = head(reply, framing, keep_alive);
  co_await asio::async_write(stream, asio::buffer(bytes), use_awaitable);
  for (auto& piece : *reply.pieces) {
    if (piece.pause.count() > 0 && !co_await pause(socket, piece.pause)) co_return false;
    if (piece.data.empty()) continue;  // an empty chunk would end the body
    // A chunk is its size in hex, the data and a line end: 26 bytes go out after "1a". The buffer
    // does not own its bytes, so they stay in a variable that lives until the write is done.
    bytes = reply.chunked ? fmt::format("{:x}\r\n{}\r\n", piece.data.size(), piece.data) : piece.data;
    co_await asio::async_write(stream, asio::buffer(bytes), use_awaitable);
  }
  // The chunk of size zero ends the body; without it the client would go on waiting.
  if (reply.chunked) co_await asio::async_write(stream, asio::buffer(std::string_view("0\r\n\r\n")), use_awaitable);
  co_return keep_alive;
}

}  // namespace

struct FakeHttpServer::Impl {
  asio::io_context io;
  // Port 0 lets the system pick a free one. The acceptor listens from construction, so clients can
  // connect before the thread runs.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  // Empty for plain HTTP. It is set before the thread starts, as accept_loop reads it without a
  // lock.
  std::optional<asio::ssl::context> tls;

  mutable std::mutex mutex;  // routes and logs
  std::vector<Route> routes;
  std::vector<WebSocketRoute> websocket_routes;
  std::vector<RecordedRequest> log;
  std::vector<std::string> websocket_log;
  std::vector<std::string> tls_failure_log;

  std::atomic<std::size_t> in_flight{0}, peak{0}, opened{0}, closed{0};
  std::list<std::shared_ptr<WebSocketOutbox>> sockets;  // on the server thread only

  // The handler is copied and called after the lock is released, so it may itself add routes or
  // read the log. Requests without a route are logged too.
  Reply pick(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      auto path = request.path();
      // Newest first, so a route added later overrides an earlier one that also matches, even when
      // the new one is only a prefix.
      for (auto it = routes.rbegin(); it != routes.rend() && !handler; ++it)
        if (it->method == request.method && (it->prefix ? path.starts_with(it->path) : path == it->path))
          handler = it->handler;
    }
    return handler ? handler(request) : Reply::text(404, "no route");
  }

  std::optional<WebSocketScript> websocket_script(const std::string& path) {
    std::lock_guard lock(mutex);
    for (auto it = websocket_routes.rbegin(); it != websocket_routes.rend(); ++it)
      if (it->path == path) return it->script;
    return std::nullopt;
  }

  awaitable<void> accept_loop() {
    for (;;) {
      // A test that runs its own process out of descriptors makes an accept
      // fail; the server takes the connection once one is free again.
      boost::system::error_code ec;
      auto socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) {
        // A failed accept would most likely fail again at once; the short wait keeps the loop from
        // spinning.
        asio::steady_timer pause(io, std::chrono::milliseconds(10));
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        continue;
      }
      // Counted before the TLS handshake, so connections whose handshake fails are included.
      ++opened;
      if (tls)
        asio::co_spawn(io, tls_session(TlsStream(std::move(socket), *tls)), asio::detached);
      else
        asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }

  awaitable<void> tls_session(TlsStream stream) {
    try {
      co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
    } catch (const boost::system::system_error& e) {
      {
        std::lock_guard lock(mutex);
        tls_failure_log.push_back(e.code().message());
      }
      // The failed handshake never reaches session, which does the counting for the others.
      ++closed;
      co_return;
    }
    co_await session(std::move(stream));
  }

  template <class Stream>
  awaitable<void> session(Stream socket) {
    // Lives across requests, because one read may already bring in the start of the next.
    beast::flat_buffer buffer;
    try {
      for (;;) {
        http::request_parser<http::string_body> parser;
        // Bodies of up to 64 MiB are taken; a larger one makes the read throw, which ends the
        // connection.
        parser.body_limit(64u << 20);
        co_await http::async_read(socket, buffer, parser, use_awaitable);
        auto message = parser.release();
        RecordedRequest request{std::string(message.method_string()), std::string(message.target()), {},
                                message.body(), std::chrono::steady_clock::now()};
        for (auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
        // An upgrade to a path without a script goes on to the ordinary routes.
        if (beast::websocket::is_upgrade(message)) {
          if (auto script = websocket_script(request.path())) {
            {
              std::lock_guard lock(mutex);
              // Logged here because this way bypasses pick.
              log.push_back(request);
            }
            // The stream is moved away, so this session must not touch it again.
            co_await websocket_session(std::move(socket), std::move(message), std::move(*script));
            break;
          }
        }
        Reply reply = pick(request);
        // Counts from after the handler has returned until the reply is sent, delays and pauses
        // included. It leaves scope with each round, so an idle kept-alive connection does not
        // count.
        InFlight counted(in_flight, peak);
        if (!co_await answer(socket, reply, message.keep_alive())) break;
      }
    } catch (const std::exception&) {
      // the peer went away or sent garbage: the connection ends
    }
    // Reached by every way out of the loop, WebSocket sessions included.
    ++closed;
  }

  template <class Stream>
  awaitable<void> websocket_session(Stream socket, http::request<http::string_body> upgrade,
                                    WebSocketScript script) {
    // Shared by the reader, the writer and the script's sender, so the stream lives until the last
    // of them ends.
    auto conn = std::make_shared<WebSocketConnection<Stream>>(std::move(socket));
    // The session has already read the upgrade request, so it is handed over instead of being read
    // again.
    co_await conn->ws.async_accept(upgrade, use_awaitable);
    conn->ws.text(true);
    sockets.push_back(conn);
    asio::co_spawn(io, websocket_writer(conn), asio::detached);
    asio::co_spawn(io, websocket_script_sender(conn, script), asio::detached);
    // Pings and close frames go unanswered as well, since they are handled only while a WebSocket
    // read is under way.
    if (script.deaf) {
      // The bytes are taken below the WebSocket and dropped, so that the
      // client's end of the connection is still seen.
      std::array<char, 4096> scratch;
      boost::system::error_code ec;
      while (!ec) co_await tcp_of(conn->ws.next_layer()).async_read_some(asio::buffer(scratch), asio::redirect_error(use_awaitable, ec));
      sockets.remove(conn);
      conn->close();
      co_return;
    }
    try {
      for (;;) {
        beast::flat_buffer frame;
        // Gives one whole message, and throws when the client closes or drops the connection,
        // which is how this loop ends.
        co_await conn->ws.async_read(frame, use_awaitable);
        auto text = beast::buffers_to_string(frame.data());
        {
          std::lock_guard lock(mutex);
          websocket_log.push_back(text);
        }
        // Answers are queued instead of written here, because a WebSocket stream allows only one
        // write at a time.
        if (script.on_message)
          for (auto& answer : script.on_message(text)) conn->push(std::move(answer));
      }
    } catch (const std::exception&) {
    }
    // Taken off the list first, so websocket_send no longer reaches it; close then lets the writer
    // finish and release its share.
    sockets.remove(conn);
    conn->close();
  }

  template <class Stream>
  static awaitable<void> websocket_writer(std::shared_ptr<WebSocketConnection<Stream>> conn) {
    try {
      for (;;) {
        // The outbox and the flag are checked again after every wake, since the signal does not
        // say which of them changed.
        while (conn->outbox.empty() && !conn->closing) {
          boost::system::error_code ec;
          conn->wake.expires_at(asio::steady_timer::time_point::max());
          co_await conn->wake.async_wait(asio::redirect_error(use_awaitable, ec));
        }
        // Empty at this point means closing, so texts queued before the close have all been sent.
        if (conn->outbox.empty()) break;
        // Moved out before the write, because push may change the queue while the write is pending
        // and the bytes must stay in place.
        auto text = std::move(conn->outbox.front());
        conn->outbox.pop_front();
        co_await conn->ws.async_write(asio::buffer(text), use_awaitable);
      }
      if (conn->ws.is_open()) co_await conn->ws.async_close(beast::websocket::close_code::normal, use_awaitable);
    } catch (const std::exception&) {
    }
  }

  static awaitable<void> websocket_script_sender(std::shared_ptr<WebSocketOutbox> conn, WebSocketScript script) {
    asio::steady_timer timer(conn->wake.get_executor());
    for (auto& piece : script.send) {
      // Each pause counts from the piece before it: pauses of 10 and 20 ms send at about 10 and 30
      // ms.
      timer.expires_after(piece.pause);
      co_await timer.async_wait(use_awaitable);
      // The connection may have ended during the pause.
      if (conn->closing) co_return;
      conn->push(piece.data);
    }
    if (script.close_after_send) conn->close();
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  // Queued before the thread starts, so run() finds work and does not return at once; the pending
  // accept then keeps it going.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

FakeHttpServer::FakeHttpServer(const TlsIdentity& identity) : impl_(std::make_unique<Impl>()) {
  // The context must be complete before accept_loop runs, as each connection's stream is made from
  // it.
  auto& tls = impl_->tls.emplace(asio::ssl::context::tls_server);
  tls.use_certificate_chain(asio::buffer(identity.certificate_pem));
  tls.use_private_key(asio::buffer(identity.key_pem), asio::ssl::context::pem);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

// A second call does nothing, so a test may stop the server before the destructor does. Coroutines
// are left where they stand, without finishing their replies. It must not be called from a
// handler, as the thread would then join itself.
void FakeHttpServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeHttpServer::url(std::string_view target) const {
  return fmt::format("{}://127.0.0.1:{}{}", impl_->tls ? "https" : "http", port(), target);
}

void FakeHttpServer::route(std::string method, std::string path, Reply reply) {
  // The handler keeps the reply and returns a copy for each request.
  route(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeHttpServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void FakeHttpServer::route_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

// The counter is shared because pick copies the handler; with a counter in each copy every request
// would get the first reply. Given three replies, the fourth request and later ones get the third.
// The list must not be empty.
void FakeHttpServer::route_sequence(std::string method, std::string path, std::vector<Reply> replies) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  route(std::move(method), std::move(path), [replies = std::move(replies), next](const RecordedRequest&) {
    return replies.at(std::min(next->fetch_add(1), replies.size() - 1));
  });
}

void FakeHttpServer::fail_first(std::string method, std::string path, int failures, Reply failure, Reply success) {
  // Two failures make the list failure, failure, success, so the third request and all later ones
  // succeed.
  std::vector<Reply> replies(static_cast<std::size_t>(failures), failure);
  replies.push_back(std::move(success));
  route_sequence(std::move(method), std::move(path), std::move(replies));
}

void FakeHttpServer::websocket(std::string path, WebSocketScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->websocket_routes.push_back({std::move(path), std::move(script)});
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t FakeHttpServer::hits(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  // The query is left out of the comparison, so "/a?x=1" and "/a?x=2" both count for "/a".
  return std::count_if(impl_->log.begin(), impl_->log.end(),
                       [&](const RecordedRequest& r) { return r.method == method && r.path() == path; });
}

std::vector<std::string> FakeHttpServer::tls_failures() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tls_failure_log;
}

std::size_t FakeHttpServer::in_flight() const { return impl_->in_flight.load(); }
std::size_t FakeHttpServer::peak_in_flight() const { return impl_->peak.load(); }
std::size_t FakeHttpServer::connections_opened() const { return impl_->opened.load(); }
std::size_t FakeHttpServer::connections_closed() const { return impl_->closed.load(); }

std::vector<std::string> FakeHttpServer::websocket_received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->websocket_log;
}

// The list belongs to the server's thread, so the count is taken there while the caller waits. The
// server must be running and the caller must not be on its thread, or the wait would never end.
std::size_t FakeHttpServer::websocket_connections() const {
  std::promise<std::size_t> count;
  asio::post(impl_->io, [&] { count.set_value(impl_->sockets.size()); });
  return count.get_future().get();
}

void FakeHttpServer::websocket_send(std::string text) {
  // Returns before anything is sent. The text goes to the WebSockets open when the posted call
  // runs, behind whatever each has queued.
  asio::post(impl_->io, [impl = impl_.get(), text = std::move(text)] {
    for (auto& conn : impl->sockets) conn->push(text);
  });
}

}  // namespace launcher::test
