// Who uses the game folder now: a launch, from its claim until its game
// ends, or a change of the folder (a move or a switch). Within one launcher
// the busy flag keeps them apart. Launchers that share the game folder (two
// desktop sessions of one user, or data profiles) are kept apart by a lock
// on one file of the launcher root, which all of them read the game folder's
// record from: a launch holds it shared, so the games of several launchers
// may run side by side, and a change holds it alone, so no launcher starts a
// game in a folder that is being moved or moves one a game runs from. The
// game holds the launch's lock too, so a game whose launcher ended first (a
// crash, a kill) still keeps its folder where it is.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/guarded.h"
#include "core/result.h"
#include "platform/file_lock.h"

namespace launcher::folder_use {

class GameFolderUse {
 public:
  GameFolderUse() = default;
  GameFolderUse(const GameFolderUse&) = delete;
  GameFolderUse& operator=(const GameFolderUse&) = delete;

  // Exchanges busy with true; false when it was already held, and then
  // nothing changed.
  bool claim_busy() { return !busy_.exchange(true); }
  // Lets go of a launch's lock first, so that a change this launcher makes
  // once it sees busy free never finds its own launch holding the lock.
  void release_busy();
  bool busy() const { return busy_.load(); }

  void set_moving(bool moving) { moving_.exchange(moving); }
  bool moving() const { return moving_.load(); }

  // The claim a launch takes before it starts: busy, and the lock on
  // lock_file shared with other launchers' games, both held until
  // release_busy. Refused while a launch runs here or the game folder
  // changes, here or in another launcher; a refusal leaves busy as it was.
  Result<void> claim_for_launch(const std::filesystem::path& lock_file);
  // Another descriptor of the lock the launch holds, for its game to keep
  // (platform::ProcessSpec::handed_descriptors): the folder then stays in use
  // for as long as the game runs, even when this launcher ends first. None
  // without a launch.
  platform::UniqueFd launch_lock_copy() const;

 private:
  std::atomic<bool> busy_{false};
  std::atomic<bool> moving_{false};
  Guarded<std::optional<platform::FileLock>> launch_lock_;
};

// Holds busy, moving and the lock on lock_file alone for the whole of a
// game-folder move or switch, or busy and the lock for a change of files in
// the folder, and gives all back on every way out: the lock and moving
// first, then busy, so a launch that sees busy free never sees a stale
// moving flag.
class FolderChangeClaim {
 public:
  // What changes: the folder itself (a move or a switch), or files in it
  // that a game may have open (a profile's files going to the Trash).
  enum class Change { folder, files };

  // Refused, with the player's sentence, while busy is held here (the flags
  // are then left as they were) or another launcher holds the lock: its
  // game, or a change of its own.
  static Result<FolderChangeClaim> take(GameFolderUse& use, const std::filesystem::path& lock_file,
                                        Change change = Change::folder);

  FolderChangeClaim(FolderChangeClaim&& other) noexcept
      : use_(std::exchange(other.use_, nullptr)), lock_(std::move(other.lock_)), moving_(other.moving_) {}
  FolderChangeClaim& operator=(FolderChangeClaim&&) = delete;
  FolderChangeClaim(const FolderChangeClaim&) = delete;
  ~FolderChangeClaim();

 private:
  FolderChangeClaim(GameFolderUse& use, platform::FileLock lock, bool moving)
      : use_(&use), lock_(std::move(lock)), moving_(moving) {}
  GameFolderUse* use_;
  std::optional<platform::FileLock> lock_;
  bool moving_;
};

}  // namespace launcher::folder_use
