#include "folders/move_game_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/logged_failure.h"
#include "folders/move_error.h"
#include "platform/folder_sizes.h"
#include "platform/temporary_folder.h"

namespace launcher::folders {

namespace fs = std::filesystem;

namespace {

// The move itself; the folders it made on the way to the target are the
// caller's to take back when it fails.
Result<MovedFiles> move_files(const fs::path& from, const fs::path& to, EventSink& events, const MoveOps& ops,
                              platform::MadeFolders& made) {
  FolderMovingThrottle throttle(events, ops.clock);
  std::error_code ec;

  switch (left_copy(to, from)) {
    case LeftCopy::unfinished:
      // Whatever arrived there since the check stays, and so does the folder.
      if (!clear_left_copy(to, from))
        return fail(move_error_text(std::make_error_code(std::errc::directory_not_empty), to));
      break;
    case LeftCopy::running:
      return fail(copy_running_text(to));
    case LeftCopy::changed:
    case LeftCopy::none:
      break;  // a folder that is not empty fails the rename or the copy
  }
  if (fs::path parent = to.parent_path(); !parent.empty()) {
    if (ec = made.make(parent); ec) return fail(move_error_text(ec, parent));
  }

  // A rename replaces the empty folder the player picked by itself, and
  // fails without touching it.
  const auto renamed = ops.rename(from, to);
  if (renamed) return MovedFiles{.by = MovedBy::rename};
  if (renamed.error().code() != std::errc::cross_device_link) return fail(move_error_text(renamed.error().code(), to));

  auto marked = CopyMark::make(to, from);
  if (!marked) return fail(std::move(marked).error());
  // The copy makes its folder itself: the picked one goes, and comes back
  // as it was should the copy fail.
  struct stat picked {};
  const bool had_picked = ::lstat(to.c_str(), &picked) == 0 && S_ISDIR(picked.st_mode);
  const auto put_back_picked = [&] {
    if (!had_picked || ::mkdir(to.c_str(), picked.st_mode & 07777) != 0) return;
    ::chmod(to.c_str(), picked.st_mode & 07777);  // past the umask
    const timespec times[2] = {picked.st_atim, picked.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
  };
  if (had_picked && ::rmdir(to.c_str()) != 0) return fail(move_error_text({errno, std::generic_category()}, to));
  const std::uint64_t total = platform::folder_tree_size(from);
  std::uint64_t done = 0;
  const platform::CopyError copied = ops.copy(from, to, [&](std::uint64_t bytes) {
    done += bytes;
    emit_folder_moving(throttle, done, total);
  });
  if (copied) {
    (void)clear_copy(to, from);
    put_back_picked();
    return fail(copy_error_text(copied, to));
  }
  return MovedFiles{.by = MovedBy::copy, .mark = std::move(*marked)};
}

// Removes the old game folder under a temporary name, as finish_move
// tells; the lock is held until the tree is gone, so no sweep takes it for
// abandoned while it goes.
void remove_old_tree(const fs::path& from, const MoveOps& ops) {
  fs::path own = from.lexically_normal();
  if (!own.has_filename()) own = own.parent_path();
  if (const auto taken = platform::TemporaryFolder::take_over(own.parent_path(), own.filename().string())) {
    // Whatever took the temporary name since is not the tree this move copied.
    if (taken->in_place()) log_if_failed("game folder", ops.remove(taken->path()));
    return;
  }
  log_if_failed("game folder", ops.remove(own));
}

}  // namespace

Result<MovedFiles> move_game_files(const fs::path& from, const fs::path& to, EventSink& events, const MoveOps& ops) {
  platform::MadeFolders made;
  auto moved = move_files(from, to, events, ops, made);
  // A failed copy's mark is gone by now, so the folder it lay in is empty.
  if (!moved) made.take_back();
  else moved->made = std::move(made);
  return moved;
}

void finish_move(MovedFiles moved, const fs::path& from, const MoveOps& ops) {
  if (moved.by == MovedBy::copy) remove_old_tree(from, ops);
  moved.mark.reset();
}

void undo_move(MovedFiles moved, const fs::path& from, const fs::path& to) {
  if (moved.by == MovedBy::rename)
    log_if_failed("game folder", platform::rename_path(to, from));
  else
    (void)clear_copy(to, from);
  moved.mark.reset();
  moved.made.take_back();
}

}  // namespace launcher::folders
