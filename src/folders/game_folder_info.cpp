/*
 * Builds the settings page's report on the game folder in use, and recognises a folder of game
 * files by its subfolders.
 */
#include "folders/game_folder_info.h"

#include "core/utf8.h"
#include "folders/data_folder.h"
#include "folders/folder_paths.h"
#include "folders/game_folder_record.h"
#include "platform/folders.h"

namespace launcher::folders {

Result<GameFolderInfo> game_folder_info(std::optional<std::uint64_t> size) {
  // Only the record is read here, not the folder it names, so a recorded folder that is gone still
  // gets a report, with missing set.
  auto recorded = read_game_folder();
  fs::path path;
  if (recorded)
    path = *recorded;
  else
    path = TRY(default_game_folder());
  auto home = platform::home_folder();
  std::error_code ec;
  return GameFolderInfo{
      .path = utf8_lossy(path.string()),
      .display = utf8_lossy(display_path(path, home ? *home : fs::path())),
      .is_default = !recorded,
      .missing = !fs::is_directory(path, ec),
      .size = size,
  };
}

bool is_game_folder(const fs::path& folder) {
  std::error_code ec;
  // One of the three is enough; a lookup that fails counts as not found.
  for (const char* name : {"versions", "instances", "libraries"})
    if (fs::is_directory(folder / name, ec)) return true;
  return false;
}

}  // namespace launcher::folders
