// What a merged version document asks of a launch: the files to fetch, the
// game's class path, the native jars to unpack, the logging argument and the
// asset index it names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/endpoints.h"
#include "core/result.h"
#include "minecraft/download/download_item.h"
#include "minecraft/meta/arguments.h"
#include "minecraft/meta/asset_index.h"
#include "minecraft/meta/version_json.h"

namespace launcher::launch {

struct NativeJar {
  std::filesystem::path path;        // the downloaded natives jar
  std::vector<std::string> exclude;  // entry-name prefixes left packed
};

struct LaunchPlan {
  std::vector<download::DownloadItem> downloads;
  std::vector<std::filesystem::path> classpath;
  std::vector<NativeJar> natives;
  std::optional<std::string> logging_argument;  // with its path filled in
  std::string asset_index_id;
};

// <game folder>/versions/<id>/<id>.jar
std::filesystem::path version_jar_path(const std::filesystem::path& game_folder, const std::string& id);

// The libraries the rules allow (each jar, then its native jar), the client
// jar, and the logging configuration, with the class path and natives they
// make. Fails with "Version has no client download". The asset index id and
// objects join later (add_asset_objects), once the index is loaded.
//
// With the libraries of a Forge or NeoForge install plan, those of them that
// have an address are fetched too (the installer's processors need them, the
// game does not), and the game runs from the loader's own jar (the merged
// version's jar, which the Forge setup makes) instead of the client jar.
Result<LaunchPlan> plan_version_files(const minecraft::meta::VersionJson& version,
                                      const std::filesystem::path& game_folder, const std::string& vanilla_id,
                                      const minecraft::meta::RuleContext& rules, const Endpoints& endpoints,
                                      const std::vector<minecraft::meta::Library>* install_libraries = nullptr);

// The downloads of the asset objects' files given (meta::asset_object_files,
// or those of them still missing).
void add_asset_objects(LaunchPlan& plan, const std::string& index_id, std::vector<download::WantedFile> objects,
                       const std::filesystem::path& game_folder, const Endpoints& endpoints);

}  // namespace launcher::launch
