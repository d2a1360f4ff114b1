// Where the launcher keeps its own files and the game's.
//
//   application-data folder   $XDG_DATA_HOME/Hearthlode (~/.local/share/Hearthlode)
//   launcher root             <application-data>/.launcher          (made when missing)
//   data folder               <launcher root>, or <launcher root>/profiles/<name>
//                             with a data profile                   (made on every call)
//   game-folder record        <launcher root>/game-folder.json, shared by all profiles
//   default game folder       <application-data>/minecraft          (made on every call)
//   instances root            <game folder>/instances, or <game folder>/profiles/<name>
//
// Nothing is cached: every call sees the current environment and files.
// Failures name the folder and carry the system's description of the failed
// file operation. The launcher root and the data folder are made private to
// the user (mode 700).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace launcher::folders {

namespace fs = std::filesystem;

Result<fs::path> launcher_data_root();
Result<fs::path> data_folder();
// The data folder joined with the file name; the file is neither made nor checked.
Result<fs::path> data_file_path(std::string_view file_name);

// Run once at start-up: makes the launcher root and the data folder private
// to the user and removes the temporary files of record writes that a crash
// cut short. Best effort.
void tidy_data_folder();

Result<fs::path> default_game_folder();
// Where the default game folder lies, without making it.
Result<fs::path> default_game_folder_place();
// The recorded game folder when one is recorded and still there, else the
// default one; a recorded folder that is gone is an error, never created.
Result<fs::path> current_game_folder();

struct InstancesRoot {
  fs::path game_folder;
  fs::path root;  // instance folders of profiles are root / profile id
};
// Creates nothing.
Result<InstancesRoot> instances_root();

// True for a folder that can be listed and holds no entry at all.
bool is_empty_dir(const fs::path& path);

}  // namespace launcher::folders
