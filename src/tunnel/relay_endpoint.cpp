/*
 * Picks the relay's address from a message and the cached catalog, and builds the request line
 * sent there.
 */
#include "tunnel/relay_endpoint.h"

#include <fmt/format.h>

#include "records/json_fields.h"
#include "server/backend_addresses.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::tunnel {

RelayEndpoint relay_endpoint(const App& app, const nlohmann::json& message) {
  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  // A missing relayWs is not equal to true and leads to TCP, as does a base that yields no
  // WebSocket address.
  if (catalog->base && records::value_of(message, "relayWs") == true)
    if (auto url = server::web_socket_address(*catalog->base, "/api/relay")) return {RelayEndpoint::WebSocket{*url}};
  return {RelayEndpoint::Tcp{records::optional_text_of(message, "relayHost").value_or("127.0.0.1"),
                             records::port_of(records::value_of(message, "relayPort")).value_or(0)}};
}

Result<std::string> relay_request_line(std::string_view verb, std::string_view word) {
  // As a signed char, a UTF-8 byte above 0x7F would be negative and wrongly refused by the first
  // test.
  for (unsigned char c : word)
    if (c <= 0x20 || c == 0x7f) return fail("The relay sent a token that can't be used");
  return fmt::format("FJ1 {} {}\n", verb, word);
}

}  // namespace launcher::tunnel
