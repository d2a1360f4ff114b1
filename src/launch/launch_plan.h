// What a merged version document asks of a launch: the files to fetch, the
// game's class path, the native jars to unpack, the logging argument and the
// asset index it names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "minecraft/download/download_item.h"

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

}  // namespace launcher::launch
