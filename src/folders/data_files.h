// The record files the launcher keeps in its data folder, and the game
// folder's record in the launcher root, named once: their writers take the
// names from here, and the start-up sweep takes the leftover temporaries of
// these names alone.
#pragma once

#include <array>
#include <string_view>

namespace launcher::folders {

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kSessionFile = "session.json";
inline constexpr std::string_view kAccountFile = "account.json";
inline constexpr std::string_view kPacksFile = "packs.json";
inline constexpr std::string_view kInstalledFile = "installed.json";
inline constexpr std::string_view kServerFile = "server.json";
inline constexpr std::string_view kCatalogFile = "catalog.json";
inline constexpr std::string_view kGameFolderFile = "game-folder.json";

inline constexpr std::array kDataFiles{kSettingsFile, kSessionFile,   kAccountFile, kPacksFile,
                                       kInstalledFile, kServerFile,   kCatalogFile, kGameFolderFile};

}  // namespace launcher::folders
