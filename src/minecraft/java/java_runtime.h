// Managed Java runtimes: installed into the game folder from the game
// publisher's runtime index, one folder per component.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/endpoints.h"
#include "core/result.h"
#include "http/client.h"
#include "minecraft/download/download_item.h"
#include "runtime/runtime.h"

namespace launcher::minecraft::java {

// The index's place on the launcher-metadata host.
inline constexpr std::string_view kRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// The component a version asks for when it names none.
inline constexpr std::string_view kDefaultRuntimeComponent = "jre-legacy";

struct PreparedRuntime {
  std::filesystem::path java;                    // <runtime folder>/bin/java
  std::vector<download::DownloadItem> downloads;  // one per file of the manifest
};

// Loads the index (download first, cached as runtime/all.json) and the
// component's manifest (verified cache first, runtime/{component}.json), and
// plans every file of the manifest under runtime/{component}. Folders of the
// manifest are made, and links whose target stays inside the runtime folder
// as it stands on disk; entries whose path would leave it are left out. The
// planned files are written without following links from the runtime folder.
runtime::Task<Result<PreparedRuntime>> prepare_java_runtime(http::Client& client, Endpoints endpoints,
                                                            std::filesystem::path game_folder,
                                                            std::string component);

// The java program once the downloads are done, or "The Java runtime is
// incomplete; try launching again".
Result<std::filesystem::path> runtime_java(const PreparedRuntime& runtime);

}  // namespace launcher::minecraft::java
