// Where the relay is and how the launcher reaches it: the two forms of the
// relay's address, the first line written on every relay connection, and
// the one-line answer the relay gives to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "tunnel/byte_stream.h"

namespace launcher::tunnel {

struct RelayEndpoint {
  struct WebSocket {
    std::string url;
  };
  struct Tcp {
    std::string host;
    std::uint16_t port = 0;
  };
  std::variant<WebSocket, Tcp> form;
};

struct RelayOptions {
  runtime::Duration connect_timeout = std::chrono::seconds{10};
  // For the whole answer line, not per byte: a relay that trickles bytes
  // must not hold the friends connection (which waits on it) for minutes.
  runtime::Duration answer_timeout = std::chrono::seconds{10};
  // The WebSocket form's limits: a relay gone without a word (its WebSocket
  // layer answers pings while it lives) ends the connection after idle, and
  // a relay that never answers our close frame after close. In either form,
  // a carried connection one side of which has ended is given up after idle
  // without a byte the other way (see copy_both_ways).
  runtime::Duration idle_timeout = std::chrono::seconds{60};
  runtime::Duration close_timeout = std::chrono::seconds{5};
  // Tests only: an authority (PEM) trusted in place of the system's.
  std::string authority_pem;
};

// The relay named by a friends-service message: the WebSocket below the
// catalog's base when the message says relayWs (and the base is a web
// address), else relayHost and relayPort (127.0.0.1 and 0 when missing; a
// port past 65535 counts as missing).
RelayEndpoint relay_endpoint(const App& app, const nlohmann::json& message);

// The request line "FJ1 {verb} {word}\n". A word with white space or control
// characters would end the line early or smuggle in another, so it is
// refused.
Result<std::string> relay_request_line(std::string_view verb, std::string_view word);

// Connects to the relay and writes the request line.
runtime::Task<Result<std::shared_ptr<ByteStream>>> relay_connect(RelayEndpoint endpoint, std::string line,
                                                                 RelayOptions options);

// The relay's one-line answer, read a byte at a time so that nothing after
// its line feed is taken; at most 201 bytes are kept; trimmed.
runtime::Task<Result<std::string>> read_relay_answer(ByteStream& connection, runtime::Duration timeout);

}  // namespace launcher::tunnel
