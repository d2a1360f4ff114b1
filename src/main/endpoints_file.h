// An endpoints file, as the headless harness takes it (--endpoints): a JSON
// object whose keys replace the default addresses they name; the record's
// members are the addresses' own names.
#pragma once

#include <string>

#include "core/endpoints.h"
#include "core/result.h"
#include "records/record.h"

template <>
inline constexpr auto launcher::records::describe<launcher::Endpoints> = [] {
  using launcher::Endpoints;
  using launcher::records::member;
  return launcher::records::record<Endpoints>(
      "Endpoints", member("backend", &Endpoints::backend), member("gameMeta", &Endpoints::gameMeta),
      member("gameLibraries", &Endpoints::gameLibraries), member("gameResources", &Endpoints::gameResources),
      member("fabricMeta", &Endpoints::fabricMeta), member("quiltMeta", &Endpoints::quiltMeta),
      member("forgeFiles", &Endpoints::forgeFiles), member("forgeMaven", &Endpoints::forgeMaven), member("neoforgeMaven", &Endpoints::neoforgeMaven),
      member("forgeLibrariesMirror", &Endpoints::forgeLibrariesMirror),
      member("microsoftLogin", &Endpoints::microsoftLogin), member("xboxUserAuth", &Endpoints::xboxUserAuth),
      member("xboxXsts", &Endpoints::xboxXsts), member("minecraftServices", &Endpoints::minecraftServices),
      member("discordIpcFolder", &Endpoints::discordIpcFolder),
      member("desktopOpener", &Endpoints::desktopOpener));
}();

namespace launcher {

Result<Endpoints> read_endpoints_file(const std::string& path);

}  // namespace launcher
