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

// The game folder whose claim a launch or a change takes
// (folder_use/game_folder_use.h): the current one, the default place made
// when missing; none when the recorded folder isn't there, which the
// command that claims it then says.
std::optional<std::filesystem::path> game_folder_to_claim();

}  // namespace launcher::folders
