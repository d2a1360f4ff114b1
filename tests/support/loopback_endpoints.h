// The launcher's outside addresses for a test: none of them leaves the
// machine.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace launcher::test {

// The endpoints record (src/core/endpoints.h) with every outside address at
// loopback_base (a FakeHttpServer's url()), the desktop opener harmless and
// no Discord client, then the overrides' keys.
nlohmann::json loopback_endpoints(const std::string& loopback_base, const nlohmann::json& overrides);

}  // namespace launcher::test
