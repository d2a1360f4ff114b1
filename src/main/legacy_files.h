// Older versions kept their records directly in the application-data folder;
// the setup step moves them into the launcher root once.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "folders/data_files.h"
#include "platform/path_changes.h"

namespace launcher {

// In the order they are moved; "profiles" is the folder of the named data profiles.
inline constexpr std::array<std::string_view, 8> kLegacyNames = {
    folders::kSettingsFile,  folders::kSessionFile, folders::kAccountFile,    folders::kCatalogFile,
    folders::kInstalledFile, folders::kServerFile,  folders::kGameFolderFile, "profiles"};

using Renamer = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Moves each legacy name that exists in app_data and is absent from
// launcher_root; nothing is merged or overwritten. Answers one line per
// failed move ("couldn't move {} into .launcher: {}"), having still tried the
// remaining names.
std::vector<std::string> move_legacy_files(const std::filesystem::path& app_data,
                                           const std::filesystem::path& launcher_root,
                                           const Renamer& move_one = platform::rename_path);

}  // namespace launcher
