#include "tunnel/host_tunnel.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/log_line.h"
#include "core/utf8.h"
#include "runtime/no_throw.h"
#include "runtime/peer_tasks.h"
#include "tunnel/line_reader.h"
#include "tunnel/tcp_byte_stream.h"
#include "tunnel/tunnel_copy.h"

namespace launcher::tunnel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using runtime::kNoThrow;

// The relay's control lines are a few bytes; a longer one is a broken relay.
constexpr std::size_t kLongestControlLine = 64 * 1024;

// Empty when the guest's connection ended well or the peer simply went away.
runtime::Task<Result<void>> carry_guest(RelayEndpoint endpoint, std::string id, std::uint16_t lan_port,
                                        RelayOptions options) {
  auto line = relay_request_line("DATA", id);
  if (!line) co_return fail(line.error());

  tcp::socket lan(co_await asio::this_coro::executor);
  const tcp::endpoint world(asio::ip::address_v4::loopback(), lan_port);
  auto [error] = co_await lan.async_connect(world, kNoThrow);
  if (error) co_return fail(fmt::format("the LAN world isn't open: {}", error.message()));

  const auto half_closed_idle = options.idle_timeout;
  auto relay = co_await relay_connect(std::move(endpoint), std::move(*line), std::move(options));
  if (!relay) co_return fail(relay.error());
  set_no_delay(lan);
  auto world_side = tcp_byte_stream(std::move(lan));
  auto relay_side = std::move(*relay);
  auto copied = co_await copy_both_ways(std::move(world_side), std::move(relay_side), half_closed_idle);
  if (copied && !peer_went_away(copied)) co_return fail(copied.message());
  co_return Result<void>{};
}

}  // namespace

runtime::Task<Result<runtime::AbortHandle>> open_host_tunnel(App app, RelayEndpoint endpoint, std::string relay_token,
                                                             std::uint16_t lan_port, RelayOptions options,
                                                             WorldClosed closed) {
  auto line = relay_request_line("HOST", relay_token);
  if (!line) co_return fail(line.error());
  auto connected = co_await relay_connect(endpoint, std::move(*line), options);
  if (!connected) co_return fail(connected.error());
  auto control = std::move(*connected);
  auto answer = co_await read_relay_answer(*control, options.answer_timeout);
  if (!answer) co_return fail(answer.error());
  if (*answer != "OK") co_return fail(fmt::format("The relay refused the tunnel ({})", *answer));
  auto task = runtime::spawn(app.runtime().executor(),
                             host_tunnel_control(app, std::move(control), std::move(endpoint), lan_port,
                                                 std::move(options), std::move(closed)));
  co_return task;
}

runtime::Task<void> host_tunnel_control(App app, std::shared_ptr<ByteStream> control, RelayEndpoint endpoint,
                                        std::uint16_t lan_port, RelayOptions options, WorldClosed closed) {
  // Declared before anything that can wait, so that however this task ends
  // (the relay closes, the world closes, the player signs out) the guests'
  // connections end with it.
  runtime::PeerTasks guests(kMostGuestConnections);
  bool refusing = false;
  StreamLineReader reader(*control, kLongestControlLine);
  for (;;) {
    auto line = co_await reader.next();
    if (!line || !is_valid_utf8(*line)) break;
    if (*line == "PING") {
      auto error = co_await control->write_all("PONG\n");
      if (error) break;
    } else if (line->starts_with("OPEN ")) {
      // The port given when the tunnel opened, even if the game has
      // reported another since: the relay's guests were promised this world.
      const bool started =
          guests.start(app.runtime().executor(), host_tunnel_data(endpoint, line->substr(5), lan_port, options));
      // One line per spell of refusals: a relay that floods must not flood the log too.
      if (!started && !refusing)
        log_line("friend join", fmt::format("guest connection refused: {} are open already", kMostGuestConnections));
      refusing = !started;
    }
  }
  closed();
  control->close();
}

runtime::Task<void> host_tunnel_data(RelayEndpoint endpoint, std::string id, std::uint16_t lan_port,
                                     RelayOptions options) {
  auto carried = co_await carry_guest(std::move(endpoint), std::move(id), lan_port, std::move(options));
  // An aborted task's sockets fail with errors of its own making: no guest's failure.
  auto state = co_await asio::this_coro::cancellation_state;
  if (!carried && state.cancelled() == asio::cancellation_type::none)
    log_line("friend join", fmt::format("guest connection failed: {}", carried.error()));
}

}  // namespace launcher::tunnel
