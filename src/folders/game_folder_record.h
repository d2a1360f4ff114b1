// game-folder.json in the launcher root: the game folder the player chose.
// No file means the default place. All data profiles share it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "records/record.h"

namespace launcher::folders {

struct GameFolder {
  std::string path;
};

}  // namespace launcher::folders

template <>
inline constexpr auto launcher::records::describe<launcher::folders::GameFolder> =
    launcher::records::record<launcher::folders::GameFolder>(
        "GameFolder", launcher::records::required("path", &launcher::folders::GameFolder::path));

namespace launcher::folders {

// The recorded path, or none: no launcher root, no file, or a file that does
// not read as the record. The path itself is not examined.
std::optional<std::filesystem::path> read_game_folder();

// Records the folder; none (the default place) deletes the record, and a
// record that is not there counts as deleted.
Result<void> write_game_folder(const std::optional<std::filesystem::path>& folder);

// The file whose lock keeps launchers that share the game folder from moving
// it under each other's games (folder_use/game_folder_use.h). It lies beside
// the record, where every launcher that reads the record finds it: never in
// the game folder itself, which a move carries off and must copy and remove.
Result<std::filesystem::path> game_folder_lock_file();

}  // namespace launcher::folders
