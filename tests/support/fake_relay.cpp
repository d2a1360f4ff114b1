/*
 * Accepts relay connections on two loopback listeners and serves them as coroutines on a single
 * thread, so the list of hosts and the map of waiting guests need no lock. TCP and WebSocket
 * connections sit behind one interface, and the same serving code reads a first line from either
 * and picks the role from it. A host stays listed while its control lines are read; a guest is
 * parked under a fresh id, which is sent to the host; a data connection naming that id takes the
 * guest out and is spliced to it. Logs and the answer line are shared with callers under a mutex,
 * counters and flags as atomics.
 */
#include "support/fake_relay.h"

#include <atomic>
#include <cstring>
#include <list>
#include <optional>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "runtime/no_throw.h"

namespace launcher::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::awaitable;
using asio::ip::tcp;
using runtime::kNoThrow;

// One relay connection, whichever form: bytes in, bytes out, and a buffer of
// what arrived past the request line.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual awaitable<std::size_t> read_some(char* data, std::size_t size) = 0;  // 0: ended
  virtual awaitable<bool> write(std::string data) = 0;
  virtual awaitable<void> end_writing() = 0;
  virtual void close() = 0;

  // A line without its line feed; nothing when the peer ended first.
  awaitable<std::optional<std::string>> line() {
    for (;;) {
      // Looks in pending before reading, since one read may have brought several lines.
      if (auto end = pending.find('\n'); end != std::string::npos) {
        auto text = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        co_return text;
      }
      char chunk[4096];
      auto got = co_await read_some(chunk, sizeof chunk);
      if (got == 0) co_return std::nullopt;
      pending.append(chunk, got);
    }
  }

  // Bytes read but not yet taken as a line. If "FJ1 DATA c1\nabc" arrives in one read, line()
  // returns "FJ1 DATA c1" and "abc" stays here for pump() to forward.
  std::string pending;
};

class TcpPeer final : public Peer {
 public:
  explicit TcpPeer(tcp::socket socket) : socket_(std::move(socket)) {}
  awaitable<std::size_t> read_some(char* data, std::size_t size) override {
    auto [error, got] = co_await socket_.async_read_some(asio::buffer(data, size), kNoThrow);
    co_return error ? 0 : got;
  }
  // data is taken by value so that it lives in the coroutine's frame until the whole write has
  // finished.
  awaitable<bool> write(std::string data) override {
    auto [error, sent] = co_await asio::async_write(socket_, asio::buffer(data), kNoThrow);
    co_return !error;
  }
  // Shuts down the sending side alone, so bytes from the other end can still be read.
  awaitable<void> end_writing() override {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    co_return;
  }
  void close() override {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  tcp::socket socket_;
};

class WebSocketPeer final : public Peer {
 public:
  explicit WebSocketPeer(tcp::socket socket) : ws_(std::move(socket)) { ws_.binary(true); }
  awaitable<bool> accept() {
    auto [error] = co_await ws_.async_accept(kNoThrow);
    co_return !error;
  }
  awaitable<std::size_t> read_some(char* data, std::size_t size) override {
    // Loops past empty messages, because returning 0 would tell the caller that the connection
    // ended. A message larger than size is handed out over several calls: 10000 bytes read in
    // chunks of 4096 come as 4096, 4096 and 1808.
    while (offset_ == message_.size()) {
      beast::flat_buffer frame;
      auto [error, got] = co_await ws_.async_read(frame, kNoThrow);
      if (error) co_return 0;
      message_ = beast::buffers_to_string(frame.data());
      offset_ = 0;
    }
    auto n = std::min(size, message_.size() - offset_);
    std::memcpy(data, message_.data() + offset_, n);
    offset_ += n;
    co_return n;
  }
  awaitable<bool> write(std::string data) override {
    auto [error, sent] = co_await ws_.async_write(asio::buffer(data), kNoThrow);
    co_return !error;
  }
  awaitable<void> end_writing() override { co_await ws_.async_close(beast::websocket::close_code::normal, kNoThrow); }
  void close() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  beast::websocket::stream<tcp::socket> ws_;
  std::string message_;
  std::size_t offset_ = 0;
};

awaitable<void> pump(std::shared_ptr<Peer> from, std::shared_ptr<Peer> to) {
  // Bytes that came in together with the first line go out before anything newly read, or the
  // stream would lose its start.
  if (!from->pending.empty()) {
    auto early = std::exchange(from->pending, {});
    bool written = co_await to->write(std::move(early));
    if (!written) co_return;
  }
  for (;;) {
    char chunk[16384];
    auto got = co_await from->read_some(chunk, sizeof chunk);
    if (got == 0) break;
    std::string piece(chunk, got);
    bool written = co_await to->write(std::move(piece));
    if (!written) co_return;
  }
  // Reached when from has ended or its read failed. Passing the end on leaves the opposite pump to
  // finish by itself.
  co_await to->end_writing();
}

}  // namespace

struct FakeRelay::Impl {
  asio::io_context io;
  // Both listeners are bound to system-picked ports while Impl is constructed, so the ports can be
  // asked for as soon as the relay exists.
  tcp::acceptor tcp_listener{io, {asio::ip::address_v4::loopback(), 0}};
  tcp::acceptor ws_listener{io, {asio::ip::address_v4::loopback(), 0}};
  std::thread thread;

  // Guards answer, request_log and control_log. It is never held across a co_await.
  mutable std::mutex mutex;
  std::string answer = "OK";
  std::vector<std::string> request_log;
  std::vector<std::string> control_log;
  // On the relay's thread only.
  std::list<std::shared_ptr<Peer>> host_list;
  std::map<std::string, std::shared_ptr<Peer>> waiting_guests;
  int next_id = 0;
  // Follows the size of host_list, for callers on other threads that may not touch the list.
  std::atomic<std::size_t> host_count{0};
  std::atomic<bool> hold{false};
  std::atomic<bool> hold_past_end{false};
  std::atomic<std::size_t> held_count{0};

  static awaitable<void> hold_silently(Impl* self, std::shared_ptr<Peer> peer) {
    ++self->held_count;
    for (;;) {
      char chunk[4096];
      // Reading on is what reveals that the other end has ended, which lowers held_count even if
      // the connection is then kept open.
      auto got = co_await peer->read_some(chunk, sizeof chunk);
      if (got == 0) break;
    }
    --self->held_count;
    if (!self->hold_past_end) co_return;
    // The io_context's end takes this frame, and the connection, with it.
    asio::steady_timer never(self->io, std::chrono::hours(24));
    co_await never.async_wait(kNoThrow);
  }

  // The coroutines hold the Impl by pointer: it outlives the thread, and the
  // io_context, destroyed last, takes their frames (and sockets) with it.
  void start() {
    // Both accept loops are spawned before the thread starts, because io.run() returns at once
    // when it has no work.
    asio::co_spawn(io, accept_tcp(this), asio::detached);
    asio::co_spawn(io, accept_ws(this), asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  static awaitable<void> accept_tcp(Impl* self) {
    for (;;) {
      auto [error, socket] = co_await self->tcp_listener.async_accept(kNoThrow);
      if (error) co_return;
      socket.set_option(tcp::no_delay(true));
      std::shared_ptr<Peer> peer = std::make_shared<TcpPeer>(std::move(socket));
      // Each connection gets its own coroutine, so a slow or silent one does not hold up the next
      // accept.
      asio::co_spawn(self->io, serve(self, std::move(peer)), asio::detached);
    }
  }

  static awaitable<void> accept_ws(Impl* self) {
    for (;;) {
      auto [error, socket] = co_await self->ws_listener.async_accept(kNoThrow);
      if (error) co_return;
      socket.set_option(tcp::no_delay(true));
      auto peer = std::make_shared<WebSocketPeer>(std::move(socket));
      asio::co_spawn(self->io, serve_ws(self, std::move(peer)), asio::detached);
    }
  }

  static awaitable<void> serve_ws(Impl* self, std::shared_ptr<WebSocketPeer> peer) {
    // Named before each wait: g++ 12 destroys temporaries in a co_await
    // expression twice.
    bool accepted = co_await peer->accept();
    if (!accepted) co_return;
    std::shared_ptr<Peer> base = std::move(peer);
    co_await serve(self, std::move(base));
  }

  static awaitable<void> serve(Impl* self, std::shared_ptr<Peer> peer) {
    auto first = co_await peer->line();
    if (!first) co_return;
    std::string answer;
    {
      std::lock_guard lock(self->mutex);
      self->request_log.push_back(*first);
      // Copied under the lock, so a later set_answer() affects only connections whose first line
      // is read after it.
      answer = self->answer;
    }
    if (first->starts_with("FJ1 HOST ")) {
      std::string reply = answer + "\n";
      bool written = co_await peer->write(std::move(reply));
      // Any answer but "OK" is a refusal: the line is sent, then the connection closes as its last
      // reference goes.
      if (!written || answer != "OK") co_return;
      self->host_list.push_back(peer);
      // Counted after the host is listed, so once hosts() shows it, a JOIN served while it stays
      // connected finds a host.
      ++self->host_count;
      for (;;) {
        auto line = co_await peer->line();
        if (!line) break;
        std::lock_guard lock(self->mutex);
        self->control_log.push_back(*line);
      }
      self->host_list.remove(peer);
      --self->host_count;
    } else if (first->starts_with("FJ1 JOIN ")) {
      std::string reply = answer + "\n";
      bool written = co_await peer->write(std::move(reply));
      if (!written || answer != "OK") co_return;
      if (self->host_list.empty()) {
        if (self->hold) co_await hold_silently(self, peer);
        co_return;
      }
      auto id = "c" + std::to_string(++self->next_id);
      // Parked before OPEN is written, since that write suspends and the host's DATA connection
      // may be served meanwhile. The map's reference keeps the guest open after this coroutine
      // returns.
      self->waiting_guests[id] = peer;
      std::string open = "OPEN " + id + "\n";
      auto host = self->host_list.back();
      co_await host->write(std::move(open));
    } else if (first->starts_with("FJ1 DATA ")) {
      // The prefix "FJ1 DATA " is 9 characters long, so "FJ1 DATA c1" gives "c1". Unlike HOST and
      // JOIN, this request gets no answer line.
      auto id = first->substr(9);
      auto it = self->waiting_guests.find(id);
      if (it == self->waiting_guests.end()) {
        if (self->hold) co_await hold_silently(self, peer);
        co_return;
      }
      auto guest = it->second;
      // An id works once: a second DATA connection with it is treated as unmatched. guest holds
      // its own reference, so erasing the entry does not close it.
      self->waiting_guests.erase(it);
      auto to_host = pump(guest, peer);
      auto to_guest = pump(peer, guest);
      using namespace asio::experimental::awaitable_operators;
      // Waits for both directions, so a half-close one way does not cut off bytes still flowing
      // the other way.
      co_await (std::move(to_host) && std::move(to_guest));
    }
  }
};

FakeRelay::FakeRelay() : impl_(std::make_unique<Impl>()) { impl_->start(); }

FakeRelay::~FakeRelay() {
  // Makes run() return without waiting for open connections; the thread must be joined before
  // Impl, which it uses, is destroyed.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeRelay::tcp_port() const { return impl_->tcp_listener.local_endpoint().port(); }

std::string FakeRelay::ws_base() const {
  return "http://127.0.0.1:" + std::to_string(impl_->ws_listener.local_endpoint().port());
}

void FakeRelay::set_answer(std::string line) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer = std::move(line);
}

void FakeRelay::send_control(const std::string& line) {
  // Runs on the relay's thread, where host_list may be read, so the call returns before anything
  // is sent.
  asio::co_spawn(
      impl_->io,
      [impl = impl_.get(), line]() -> awaitable<void> {
        // Iterates over a copy, because each write suspends and serve() may remove a host from the
        // list meanwhile. A failed write does not stop the rest.
        auto hosts = impl->host_list;
        for (auto& host : hosts) {
          std::string text = line + "\n";
          co_await host->write(std::move(text));
        }
      },
      asio::detached);
}

std::vector<std::string> FakeRelay::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->request_log;
}

std::vector<std::string> FakeRelay::control_received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->control_log;
}

std::size_t FakeRelay::hosts() const { return impl_->host_count.load(); }

void FakeRelay::hold_unmatched(bool past_their_end) {
  // Set before hold, so a connection that sees hold also sees the chosen mode. The mode is read
  // when a held connection's other end ends, so a later call also changes those already held.
  impl_->hold_past_end = past_their_end;
  impl_->hold = true;
}

std::size_t FakeRelay::held() const { return impl_->held_count.load(); }

}  // namespace launcher::test
