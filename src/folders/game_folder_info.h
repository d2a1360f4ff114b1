// What the settings page is told about the game folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "records/record.h"

namespace launcher::folders {

// The answer of game_folder, move_game_folder and use_game_folder.
struct GameFolderInfo {
  std::string path;
  std::string display;  // "~/..." under the home folder, else the path
  bool is_default = false;
  bool missing = false;
  std::optional<std::uint64_t> size;  // null unless the caller measured it
};

// A folder the player picked, as proposed for the game files.
struct PickedFolder {
  std::string path;
  bool has_game = false;
};

}  // namespace launcher::folders

template <>
inline constexpr auto launcher::records::describe<launcher::folders::GameFolderInfo> = [] {
  using launcher::folders::GameFolderInfo;
  using launcher::records::member;
  return launcher::records::record<GameFolderInfo>(
      "GameFolderInfo", member("path", &GameFolderInfo::path), member("display", &GameFolderInfo::display),
      member("isDefault", &GameFolderInfo::is_default), member("missing", &GameFolderInfo::missing),
      member("size", &GameFolderInfo::size));
}();

template <>
inline constexpr auto launcher::records::describe<launcher::folders::PickedFolder> =
    launcher::records::record<launcher::folders::PickedFolder>(
        "PickedFolder", launcher::records::member("path", &launcher::folders::PickedFolder::path),
        launcher::records::member("hasGame", &launcher::folders::PickedFolder::has_game));

namespace launcher::folders {

// The report for the folder in use now: the recorded one (which may be gone)
// or the default one, made when missing.
Result<GameFolderInfo> game_folder_info(std::optional<std::uint64_t> size);

// The folder holds game files: a subfolder versions, instances or libraries.
bool is_game_folder(const std::filesystem::path& folder);

}  // namespace launcher::folders
