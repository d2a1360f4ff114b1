/*
 * Derives each place from the one above it: the launcher root, then the data folder, then a
 * record's path; and the game folder, then the instances root. A failure higher up is handed on by
 * TRY, so a caller gets either a path or the reason there is none. Folders that hold records are
 * created for their owner alone, the default game folder with ordinary access.
 */
#include "folders/data_folder.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/logged_failure.h"
#include "folders/data_files.h"
#include "folders/data_profile.h"
#include "folders/game_folder_record.h"
#include "platform/folders.h"
#include "platform/hidden_files.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"

namespace launcher::folders {
namespace {

enum class Access { shared, owner_only };

Result<void> create_folder(const fs::path& path, Access access = Access::shared) {
  bool made = false;
  const auto folder = platform::OpenFolder::open(path, true, &made);
  if (!folder) return fail(fmt::format("Couldn't create {}: {}", path.string(), folder.error().code().message()));
  // Only a folder this call made is narrowed; one that was there keeps its mode. A failure here
  // doesn't fail the call, as the folder itself is usable.
  if (made && access == Access::owner_only) log_if_failed("data folder", folder->set_mode(0700));
  return {};
}

// Temporary files of record writes that a crash or a kill cut short; a
// write running in another instance right now is far younger.
constexpr auto kStaleTemporaryAge = std::chrono::minutes(1);

}  // namespace

Result<fs::path> launcher_data_root() {
  const auto app_data = TRY(platform::app_data_folder());
  auto root = app_data / ".launcher";
  std::error_code ec;
  if (fs::is_directory(root, ec)) return root;  // follows links; an existing root is left as it is
  // The records (a session among them) are the user's alone.
  TRY(create_folder(root, Access::owner_only));
  platform::set_hidden(root);
  return root;
}

Result<fs::path> data_folder() {
  auto folder = TRY(launcher_data_root());
  // A name that isn't valid counts as none, so the data then lands in the launcher root without an
  // error.
  if (auto name = profile_env_name()) folder = folder / "profiles" / *name;
  TRY(create_folder(folder, Access::owner_only));
  return folder;
}

void tidy_data_folder() {
  auto root = launcher_data_root();
  auto data = data_folder();
  if (!root || !data) return;
  // With a profile the root still needs its turn, because the game-folder record lies there;
  // without one both paths are the same folder, and the second pass repeats the first.
  for (const auto& path : {*root, *data}) {
    const auto folder = platform::OpenFolder::open(path, false);
    if (!folder) continue;
    // Folders made by older versions were readable by everyone.
    log_if_failed("data folder", folder->set_mode(0700));
    const std::vector<std::string> names(kDataFiles.begin(), kDataFiles.end());
    platform::remove_abandoned_temporaries(*folder, {.min_age = kStaleTemporaryAge, .names = names});
  }
}

Result<fs::path> data_file_path(std::string_view file_name) {
  const auto folder = TRY(data_folder());
  return folder / file_name;
}

Result<fs::path> default_game_folder_place() {
  const auto app_data = TRY(platform::app_data_folder());
  return app_data / "minecraft";
}

Result<fs::path> default_game_folder() {
  auto folder = TRY(default_game_folder_place());
  TRY(create_folder(folder));
  return folder;
}

Result<fs::path> current_game_folder() {
  auto recorded = read_game_folder();
  // Only a missing record leads to the default folder; a recorded folder that can't be found must
  // fail instead, or the game would quietly start over in another place.
  if (!recorded) return default_game_folder();
  std::error_code ec;
  if (fs::is_directory(*recorded, ec)) return *recorded;
  return fail(fmt::format(
      "The game folder {} isn't there. Is its drive connected? You can pick another one in Settings.",
      recorded->string()));
}

Result<InstancesRoot> instances_root() {
  auto game_folder = TRY(current_game_folder());
  auto name = profile_env_name();
  auto root = name ? game_folder / "profiles" / *name : game_folder / "instances";
  // The root is built before this line because game_folder is moved from here.
  return InstancesRoot{std::move(game_folder), std::move(root)};
}

bool is_empty_dir(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  // A failed open also yields the end iterator, so without the ec test a missing or unreadable
  // folder would pass as empty.
  return !ec && it == fs::directory_iterator();
}

}  // namespace launcher::folders
