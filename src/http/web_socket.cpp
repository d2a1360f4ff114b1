#include "http/web_socket.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "runtime/deadline.h"
#include "runtime/no_throw.h"

namespace launcher::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using runtime::kNoThrow;

struct Address {
  bool secure;
  std::string host;  // without brackets
  std::string port;
  std::string host_header;
  std::string target;
};

Result<Address> parse_address(const std::string& text) {
  auto url = boost::urls::parse_uri(text);
  if (!url) return fail(fmt::format("bad address {}", text));
  Address address;
  auto scheme = url->scheme();
  if (scheme != "ws" && scheme != "wss") return fail(fmt::format("bad address {}", text));
  address.secure = scheme == "wss";
  address.host = std::string(url->host_address());
  address.port = url->has_port() ? std::string(url->port()) : (address.secure ? "443" : "80");
  address.host_header = std::string(url->encoded_host_and_port());
  address.target = std::string(url->encoded_resource());
  if (address.target.empty()) address.target = "/";
  return address;
}

bool is_ip_address(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

template <class Stream>
class Socket final : public WebSocket {
 public:
  template <class... Args>
  explicit Socket(std::unique_ptr<asio::ssl::context> tls, Args&&... args)
      : tls_(std::move(tls)), ws_(std::forward<Args>(args)...) {}

  websocket::stream<Stream>& ws() { return ws_; }

  runtime::Task<Result<void>> send_text(std::string text) override {
    ws_.text(true);
    auto [error, size] = co_await ws_.async_write(asio::buffer(text), kNoThrow);
    if (error) co_return fail(error.message());
    co_return Result<void>{};
  }

  runtime::Task<std::error_code> send_binary(std::string_view data) override {
    ws_.binary(true);
    auto [error, size] = co_await ws_.async_write(asio::buffer(data), kNoThrow);
    co_return std::error_code(error);
  }

  runtime::Task<void> close_gracefully() override {
    co_await ws_.async_close(websocket::close_code::normal, kNoThrow);
  }

  runtime::Task<SocketRead> read() override {
    buffer_.clear();
    auto [error, size] = co_await ws_.async_read(buffer_, kNoThrow);
    if (error == websocket::error::closed || error == asio::error::eof)
      co_return SocketRead{SocketRead::Kind::closed, {}};
    if (error) co_return SocketRead{SocketRead::Kind::failed, error.message(), std::error_code(error)};
    auto kind = ws_.got_text() ? SocketRead::Kind::text : SocketRead::Kind::binary;
    co_return SocketRead{kind, beast::buffers_to_string(buffer_.data())};
  }

  bool closed_by_peer() const override { return ws_.reason().code != websocket::close_code::none; }

  // Shut down before the close: a copy of the descriptor held elsewhere (a
  // program started at that moment, a library) would otherwise keep the
  // connection open, and the service would go on counting the player as
  // online. No TLS close is sent here: a read or a write may be under way on
  // the stream, and a record written into the middle of another would break
  // it; a clean end is close_gracefully's.
  void close() override {
    boost::system::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  std::unique_ptr<asio::ssl::context> tls_;  // outlives the stream that uses it
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
};

using PlainSocket = Socket<beast::tcp_stream>;
using TlsSocket = Socket<beast::ssl_stream<beast::tcp_stream>>;

Result<std::unique_ptr<asio::ssl::context>> client_tls(const std::string& authority_pem) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  boost::system::error_code error;
  if (authority_pem.empty())
    context->set_default_verify_paths(error);
  else
    context->add_certificate_authority(asio::buffer(authority_pem), error);
  if (error) return fail(error.message());
  context->set_verify_mode(asio::ssl::verify_peer);
  return context;
}

template <class S>
runtime::Task<Result<void>> websocket_handshake(S& socket, const Address& address, const WebSocketLimits& limits) {
  auto& ws = socket.ws();
  ws.read_message_max(kLongestMessage);
  auto [error] = co_await ws.async_handshake(address.host_header, address.target, kNoThrow);
  if (error) co_return fail(error.message());
  // Only now: opening has its own bound around it. The socket's "handshake"
  // limit is then the limit of the closing handshake.
  websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = limits.close;
  timeouts.idle_timeout = limits.idle ? *limits.idle : websocket::stream_base::none();
  timeouts.keep_alive_pings = limits.idle.has_value();
  ws.set_option(timeouts);
  co_return Result<void>{};
}

runtime::Task<Result<std::shared_ptr<WebSocket>>> open_unbounded(std::string text, std::string authority_pem,
                                                                  WebSocketLimits limits) {
  auto parsed = parse_address(text);
  auto address = CO_TRY(parsed);
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(address.host, address.port, kNoThrow);
  if (resolve_error) co_return fail(resolve_error.message());

  if (!address.secure) {
    auto socket = std::make_shared<PlainSocket>(nullptr, executor);
    auto [error, endpoint] = co_await beast::get_lowest_layer(socket->ws()).async_connect(endpoints, kNoThrow);
    if (error) co_return fail(error.message());
    auto shaken = co_await websocket_handshake(*socket, address, limits);
    CO_TRY(shaken);
    co_return std::shared_ptr<WebSocket>(socket);
  }

  auto tls = client_tls(authority_pem);
  auto context = CO_TRY(std::move(tls));
  auto& context_ref = *context;
  auto socket = std::make_shared<TlsSocket>(std::move(context), executor, context_ref);
  auto& stream = socket->ws().next_layer();
  // Without these two the certificate would be taken on trust, and any
  // certificate for any name would do.
  stream.set_verify_mode(asio::ssl::verify_peer);
  stream.set_verify_callback(asio::ssl::host_name_verification(address.host));
  if (!is_ip_address(address.host)) SSL_set_tlsext_host_name(stream.native_handle(), address.host.c_str());
  auto [error, endpoint] = co_await beast::get_lowest_layer(socket->ws()).async_connect(endpoints, kNoThrow);
  if (error) co_return fail(error.message());
  auto [tls_error] = co_await stream.async_handshake(asio::ssl::stream_base::client, kNoThrow);
  if (tls_error) co_return fail(tls_error.message());
  auto shaken = co_await websocket_handshake(*socket, address, limits);
  CO_TRY(shaken);
  co_return std::shared_ptr<WebSocket>(socket);
}

}  // namespace

runtime::Task<Result<std::shared_ptr<WebSocket>>> WebSocket::open(std::string address, std::string authority_pem,
                                                                   WebSocketLimits limits) {
  // A peer that takes the connection and never answers the upgrade would
  // otherwise hold the opening, and its socket, for as long as TCP lets it.
  const auto limit = limits.open;
  auto opening = co_await runtime::within(limit, open_unbounded(std::move(address), std::move(authority_pem), limits));
  if (!opening) co_return fail("timed out");
  co_return std::move(*opening);
}

}  // namespace launcher::http
