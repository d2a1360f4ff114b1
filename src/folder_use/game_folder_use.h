// Who uses the game folder now, told by one claim whose holder says what it
// is doing: a launch, from its start until its game ends; a move or a
// switch of the folder; or a profile's files going to the Trash. Within one
// launcher the claim is held by one of them at a time. Launchers that use
// the same game folder, whatever their data folder or installation, are kept
// apart by the claim kept on the game folder itself (so it goes where the
// folder goes and is found by whoever uses it): a launch holds it
// shared, so the games of several launchers may run side by side, and a
// change holds it alone. The game keeps the launch's claim too, so a game
// whose launcher ended first (a crash, a kill) still keeps its folder where
// it is; and a refusal names what holds the folder, down to a process the
// game left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "core/app.h"
#include "core/guarded.h"
#include "core/result.h"
#include "platform/file_lock.h"
#include "runtime/runtime.h"

namespace launcher::folder_use {

// What a holder of the claim does.
enum class Activity : unsigned { launch, move, switch_folder, delete_files };

// The game folder as it is recorded now; none when there is no folder there
// to hold (a recorded folder that is gone: what follows the claim says so).
using GameFolderAt = std::function<std::optional<std::filesystem::path>()>;

class GameFolderUse {
 public:
  GameFolderUse() = default;
  GameFolderUse(const GameFolderUse&) = delete;
  GameFolderUse& operator=(const GameFolderUse&) = delete;

  // Holds the claim in this launcher alone for what; false when it was held
  // already, and then nothing changed.
  bool hold(Activity what);
  // Holds it for a launch (what a launch's own tests stand in for).
  bool claim_busy() { return hold(Activity::launch); }
  // Lets go of the claim and of the launch's hold on the folder, whose copies the
  // game and what it left behind may still keep.
  void release_busy();
  bool busy() const { return activity().has_value(); }
  std::optional<Activity> activity() const;

  // The claim a launch takes before it starts, in this launcher and on the
  // folder's claim shared with other launchers' games, held until
  // release_busy. Refused, with the sentence naming what holds the folder,
  // while anything else here or a change in another launcher holds it; a
  // refusal leaves the claim as it was.
  Result<void> claim_for_launch(const GameFolderAt& folder);
  // Another descriptor of the folder's claim the launch holds, for its game to
  // keep (platform::ProcessSpec::handed_descriptors): the folder then stays
  // in use for as long as the game runs, even when this launcher ends
  // first. None without a launch.
  platform::UniqueFd launch_lock_copy() const;

 private:
  friend class FolderChangeClaim;
  struct Held {
    std::optional<Activity> holder;
    std::optional<platform::FolderLock> launch_claim;
  };
  Guarded<Held> held_;
};

// The claim of a change (a move, a switch, a profile's files to the Trash)
// held alone for the whole of it, here and on the folder, and
// given back on every way out.
class FolderChangeClaim {
 public:
  // Refused, with the sentence naming what holds the folder, while a launch
  // or another change holds it here (which keeps it as it was), or while
  // another launcher's game, change, or a process a game left behind holds
  // the folder.
  static Result<FolderChangeClaim> take(GameFolderUse& use, const GameFolderAt& folder, Activity change);
  // The same for the app's GameFolderUse, taken on the blocking pool: it
  // opens the folder, which waits on the folder's drive, and a refusal reads
  // who holds it from /proc; neither may keep a command's thread or a worker
  // of the runtime waiting. The job keeps the app's states while it runs.
  static runtime::Task<Result<FolderChangeClaim>> take_blocking(App app, GameFolderAt folder, Activity change);

  FolderChangeClaim(FolderChangeClaim&& other) noexcept
      : use_(std::exchange(other.use_, nullptr)), claim_(std::move(other.claim_)) {}
  FolderChangeClaim& operator=(FolderChangeClaim&&) = delete;
  FolderChangeClaim(const FolderChangeClaim&) = delete;
  ~FolderChangeClaim();

 private:
  FolderChangeClaim(GameFolderUse& use, std::optional<platform::FolderLock> claim)
      : use_(&use), claim_(std::move(claim)) {}
  GameFolderUse* use_;
  std::optional<platform::FolderLock> claim_;
};

}  // namespace launcher::folder_use
