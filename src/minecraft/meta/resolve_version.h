// From a profile's game version and loader to the version document it runs:
// the manifest, the game's document, and for Fabric and Quilt the loader
// list and the loader profile merged over the game's document.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/endpoints.h"
#include "core/result.h"
#include "http/client.h"
#include "minecraft/meta/loader_meta.h"
#include "minecraft/meta/version_json.h"
#include "runtime/runtime.h"

namespace launcher::minecraft::meta {

struct ResolvedVersion {
  LoaderKind kind = LoaderKind::vanilla;
  std::string vanilla_id;  // the game's own version id
  // The game's document, with a Fabric or Quilt profile merged over it;
  // Forge and NeoForge are merged later by their installation.
  VersionJson version;
};

// <game folder>/versions/<id>/<id>.json
std::filesystem::path version_json_path(const std::filesystem::path& game_folder, const std::string& id);

runtime::Task<Result<ResolvedVersion>> resolve_version(http::Client& client, Endpoints endpoints,
                                                       std::filesystem::path game_folder, std::string game_version,
                                                       std::string loader,
                                                       std::optional<std::string> loader_version);

}  // namespace launcher::minecraft::meta
