// The address an update check asks: the catalog's base followed by the
// update path, whose double-braced placeholders are filled with the running
// program's target, architecture and version.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::updater {

inline constexpr std::string_view kUpdatePath = "/api/launcher/update/{{target}}/{{arch}}/{{current_version}}";

struct EndpointValues {
  std::string target;           // "linux"
  std::string arch;             // "x86_64"
  std::string current_version;  // the running program's version
};

// Fails with "bad update address {}: {}" when base + path is no absolute URL,
// and when the address is not http or https.
Result<std::string> update_endpoint(std::string_view base, const EndpointValues& values);

}  // namespace launcher::updater
