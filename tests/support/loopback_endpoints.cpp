/*
 * Builds the endpoints record from its defaults and points its top-level http and https addresses
 * at the loopback base, leaving other strings alone.
 */
#include "support/loopback_endpoints.h"

#include <filesystem>

#include "core/endpoints.h"
#include "main/endpoints_file.h"
#include "records/record.h"

namespace launcher::test {

nlohmann::json loopback_endpoints(const std::string& loopback_base, const nlohmann::json& overrides) {
  nlohmann::json addresses = records::to_value(Endpoints{});
  for (auto& [key, value] : addresses.items())
    if (value.is_string() && value.get<std::string>().starts_with("http")) value = loopback_base;
  addresses["desktopOpener"] = "true";
  addresses["discordIpcFolder"] = (std::filesystem::temp_directory_path() / "hearthlode-no-discord").string();
  // Comes last so that an override wins over the values set above; it replaces a key's whole
  // value.
  addresses.update(overrides);
  return addresses;
}

}  // namespace launcher::test
