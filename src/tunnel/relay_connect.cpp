/*
 * Opens a connection to the relay over plain TCP or a WebSocket and exchanges the opening lines on
 * it. relay_connect gets a stream of either kind from reach, writes the request line and hands the
 * open stream back. read_relay_answer then has to run on that stream before anything else reads
 * it, or the answer would be taken for carried data.
 */
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/unicode_trim.h"
#include "core/utf8.h"
#include "runtime/deadline.h"
#include "runtime/no_throw.h"
#include "tunnel/relay_endpoint.h"
#include "tunnel/tcp_byte_stream.h"
#include "tunnel/web_socket_stream.h"

namespace launcher::tunnel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using runtime::kNoThrow;

// Bytes kept of the answer; the byte after them ends it.
constexpr std::size_t kAnswerBytes = 201;

runtime::Task<Result<std::shared_ptr<ByteStream>>> connect_tcp(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [resolve_error, candidates] = co_await resolver.async_resolve(host, std::to_string(port), kNoThrow);
  if (resolve_error) co_return fail(resolve_error.message());
  tcp::socket socket(executor);
  // Every address the name gives is tried in turn.
  auto [error, endpoint] = co_await asio::async_connect(socket, candidates, kNoThrow);
  if (error) co_return fail(error.message());
  set_no_delay(socket);
  co_return tcp_byte_stream(std::move(socket));
}

// Holds options by reference across its waits; relay_connect keeps them alive in its own frame
// while it awaits this task.
runtime::Task<Result<std::shared_ptr<ByteStream>>> reach(RelayEndpoint endpoint, const RelayOptions& options) {
  if (auto* relay = std::get_if<RelayEndpoint::Tcp>(&endpoint.form)) {
    // One limit covers the name lookup and the attempts at all addresses together. An empty
    // outcome means the time ran out; a filled one may still carry connect_tcp's own error.
    auto outcome = co_await runtime::within(options.connect_timeout, connect_tcp(relay->host, relay->port));
    if (!outcome) co_return fail(fmt::format("Can't reach the relay at {}:{}: timed out", relay->host, relay->port));
    auto& connected = *outcome;
    if (!connected) co_return fail(fmt::format("Can't reach the relay at {}:{}: {}", relay->host, relay->port, connected.error()));
    co_return std::move(*connected);
  }
  const auto& url = std::get<RelayEndpoint::WebSocket>(endpoint.form).url;
  // The WebSocket takes its time limits itself, so this form needs no runtime::within around the
  // open.
  const http::WebSocketLimits limits{
      .open = options.connect_timeout, .idle = options.idle_timeout, .close = options.close_timeout};
  auto opened = co_await http::WebSocket::open(url, options.authority_pem, limits);
  if (!opened) co_return fail(fmt::format("Can't reach the relay at {}: {}", url, opened.error()));
  co_return web_socket_stream(std::move(*opened));
}

runtime::Task<Result<std::string>> read_answer_line(ByteStream& connection) {
  std::string kept;
  for (;;) {
    char byte = 0;
    auto read = co_await connection.read_some(std::span<char>(&byte, 1));
    if (read.error == std::errc::interrupted) continue;
    if (is_end_of_stream(read.error)) co_return fail("unexpected end of file");
    if (read.error) co_return fail(read.error.message());
    // Nothing arrived, so byte is still the 0 set above and must not be kept.
    if (read.bytes == 0) continue;
    // Without a line feed, the 202nd byte finds 201 kept and ends the answer; that byte is read
    // but dropped.
    if (byte == '\n' || kept.size() == kAnswerBytes) break;
    kept.push_back(byte);
  }
  // The cut at 201 bytes can split a character, so the bytes pass through utf8_lossy before they
  // are trimmed.
  co_return std::string(trim_unicode_space(utf8_lossy(kept)));
}

}  // namespace

runtime::Task<Result<std::shared_ptr<ByteStream>>> relay_connect(RelayEndpoint endpoint, std::string line,
                                                                 RelayOptions options) {
  auto reached = co_await reach(std::move(endpoint), options);
  if (!reached) co_return fail(reached.error());
  auto connection = std::move(*reached);
  auto error = co_await connection->write_all(line);
  if (error) {
    connection->close();
    co_return fail(error.message());
  }
  co_return connection;
}

// The connection is only borrowed: the caller must keep it alive until this task ends.
runtime::Task<Result<std::string>> read_relay_answer(ByteStream& connection, runtime::Duration timeout) {
  auto outcome = co_await runtime::within(timeout, read_answer_line(connection));
  if (!outcome) co_return fail("The relay didn't answer");
  co_return std::move(*outcome);
}

}  // namespace launcher::tunnel
