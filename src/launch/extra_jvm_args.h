// The JVM arguments a launch adds after the version document's own: the
// backend's address, the authentication agent, and what old Forge versions
// and old games need. (The companion mod's port and token go through the
// game's environment instead: see process::PrivateJvmOptions.)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "minecraft/meta/loader_meta.h"

namespace launcher::launch {

struct ExtraJvmInput {
  std::optional<std::string> catalog_base;   // the backend base the catalog came from
  std::vector<std::string> agent;            // the authentication agent's arguments
  minecraft::meta::LoaderKind loader = minecraft::meta::LoaderKind::vanilla;
  std::string game_version;                  // the profile's
  std::filesystem::path instance_folder;
  std::string forge_libraries_mirror;        // scheme and host; "/fmllibs/%s" is added
};

// In their order: "-Dhearthlode.api=", agent, the Forge switches
// before 1.13, the Forge libraries mirror before 1.6, the applet folder
// before 1.6.
std::vector<std::string> extra_jvm_args(const ExtraJvmInput& in);

}  // namespace launcher::launch
