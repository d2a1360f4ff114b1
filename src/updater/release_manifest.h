// The backend's answer to an update check: a JSON object with "version",
// "notes", "pub_date" and the bundle's "url" and "signature", either at the
// top or per platform under "platforms".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::updater {

struct ReleaseManifest {
  std::string version;
  std::string url;
  std::string signature;  // Base64 text of a minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

// platform_keys are tried in order under "platforms" ("linux-x86_64").
Result<ReleaseManifest> parse_release_manifest(std::string_view body,
                                               std::span<const std::string> platform_keys);

}  // namespace launcher::updater
