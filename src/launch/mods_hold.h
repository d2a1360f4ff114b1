// What the running launches of a profile need in its mods folder. Two
// launches of one profile may run at once (launchers sharing a data
// folder), each with the list it read; one's prune must leave alone every
// mod the other's game is about to load, or loads.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace launcher::launch {

// A launch's hold on the mods of its list, recorded in the instance's
// .launcher/running beside a lock the launch holds (and hands its game, so
// the hold lasts while the game runs, even when the launcher is killed).
// A hold whose lock nobody holds any more is a launch that ended.
class ModsHold {
 public:
  // Takes a new hold on names. Called under mods.json's lock, before the
  // mods folder is looked at, so that a prune either ran before (and what
  // it removed is found missing) or sees the hold. Blocks.
  static Result<ModsHold> take(const std::filesystem::path& instance_folder, const std::vector<std::string>& names);

  // Another descriptor of the hold's lock, for the game to hold.
  platform::UniqueFd copy() const { return lock_.copy(); }

 private:
  explicit ModsHold(platform::FileLock lock) : lock_(std::move(lock)) {}
  platform::FileLock lock_;
};

// The mod names held by launches of the profile that still run (this one's
// own included); the holds of launches that ended are removed. Called under
// mods.json's lock. Blocks.
std::set<std::string> held_mod_names(const std::filesystem::path& instance_folder);

}  // namespace launcher::launch
