#include "tunnel/relay_endpoint.h"

#include <fmt/format.h>

#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::tunnel {

RelayEndpoint relay_endpoint(const App& app, const nlohmann::json& message) {
  auto member = [&](const char* key) {
    auto it = message.is_object() ? message.find(key) : message.end();
    return it == message.end() ? nlohmann::json() : *it;
  };
  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  if (catalog->base && member("relayWs") == true) {
    auto url = *catalog->base;
    if (auto at = url.find("http"); at != std::string::npos) url.replace(at, 4, "ws");
    return {RelayEndpoint::WebSocket{url + "/api/relay"}};
  }
  auto host = member("relayHost");
  auto port = member("relayPort");
  std::uint16_t number = 0;
  // A port past 65535 is a fault of the sender: absent, not cut to another port.
  if (port.is_number_integer() && port.get<std::int64_t>() >= 0 && port.get<std::int64_t>() <= 65535)
    number = static_cast<std::uint16_t>(port.get<std::int64_t>());
  return {RelayEndpoint::Tcp{host.is_string() ? host.get<std::string>() : std::string("127.0.0.1"), number}};
}

Result<std::string> relay_request_line(std::string_view verb, std::string_view word) {
  for (unsigned char c : word)
    if (c <= 0x20 || c == 0x7f) return fail("The relay sent a token that can't be used");
  return fmt::format("FJ1 {} {}\n", verb, word);
}

}  // namespace launcher::tunnel
