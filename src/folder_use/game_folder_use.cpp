#include "folder_use/game_folder_use.h"

namespace launcher::folder_use {
namespace {

using platform::FileLock;

constexpr const char* kGameRunning = "Close Minecraft first: it's using the game folder.";
constexpr const char* kBeingMoved = "The game folder is being moved. Play again once it's done.";

// Where the file system keeps no locks a launcher alone there still plays
// and moves as it always could; a lock that can't be had otherwise (a link
// or a folder at its name) is the answer, naming the file.
Result<std::optional<FileLock>> try_lock(const std::filesystem::path& lock_file, FileLock::Sharing sharing) {
  return FileLock::try_acquire(lock_file, FileLock::WithoutLocks::go_on, sharing);
}

}  // namespace

void GameFolderUse::release_busy() {
  auto lock = launch_lock_.take();
  lock.reset();
  busy_.exchange(false);
}

Result<void> GameFolderUse::claim_for_launch(const std::filesystem::path& lock_file) {
  if (!claim_busy()) {
    if (moving()) return fail(kBeingMoved);
    return fail("Minecraft is already starting or running");
  }
  auto locked = try_lock(lock_file, FileLock::Sharing::shared);
  if (!locked || !*locked) {
    busy_.exchange(false);
    if (!locked) return fail(std::move(locked).error());
    return fail(kBeingMoved);  // only a change holds the lock alone
  }
  launch_lock_.set(std::move(*locked));
  return {};
}

platform::UniqueFd GameFolderUse::launch_lock_copy() const {
  return launch_lock_.with([](const std::optional<FileLock>& lock) { return lock ? lock->copy() : platform::UniqueFd(); });
}

Result<FolderChangeClaim> FolderChangeClaim::take(GameFolderUse& use, const std::filesystem::path& lock_file,
                                                  Change change) {
  // The sentence the commands that change files in the folder have always given.
  const char* game_running = change == Change::folder ? kGameRunning : "Close Minecraft first.";
  if (!use.claim_busy()) return fail(game_running);
  auto locked = try_lock(lock_file, FileLock::Sharing::exclusive);
  if (!locked || !*locked) {
    use.release_busy();
    if (!locked) return fail(std::move(locked).error());
    // Games hold the lock shared, a change alone: which one it is tells the
    // player what to wait for.
    auto shared = try_lock(lock_file, FileLock::Sharing::shared);
    if (shared && *shared) return fail(game_running);
    return fail("Another Hearthlode is changing the game folder. Try again once it's done.");
  }
  const bool moving = change == Change::folder;
  if (moving) use.set_moving(true);
  return FolderChangeClaim(use, std::move(**locked), moving);
}

FolderChangeClaim::~FolderChangeClaim() {
  if (!use_) return;
  lock_.reset();
  if (moving_) use_->set_moving(false);
  use_->release_busy();
}

}  // namespace launcher::folder_use
