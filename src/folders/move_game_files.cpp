#include "folders/move_game_files.h"

#include "core/logged_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "folders/folder_paths.h"
#include "folders/move_error.h"
#include "platform/folder_sizes.h"
#include "platform/open_folder.h"
#include "platform/path_changes.h"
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

  if (copy_running(to)) return fail(copy_running_text(to));
  if (fs::path parent = to.parent_path(); !parent.empty()) {
    if (ec = made.make(parent); ec) return fail(move_error_text(ec, parent));
  }

  // A rename replaces the empty folder the player picked by itself, and
  // fails without touching it.
  const auto renamed = ops.rename(from, to);
  if (renamed) return MovedFiles{.by = MovedBy::rename, .to = to};
  if (renamed.error().code() != std::errc::cross_device_link) return fail(move_error_text(renamed.error().code(), to));

  auto record = MoveInProgress::begin(from, to);
  if (!record) return fail(std::move(record).error());
  auto marked = CopyMark::make(to, record->id());
  if (!marked) {
    record->end();
    return fail(std::move(marked).error());
  }
  std::optional<CopyMark> mark(std::move(*marked));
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
  if (had_picked && ::rmdir(to.c_str()) != 0) {
    const std::error_code refused(errno, std::generic_category());
    mark.reset();
    record->end();
    return fail(move_error_text(refused, to));
  }
  const std::uint64_t total = platform::folder_tree_size(from);
  std::uint64_t done = 0;
  const platform::CopyError copied = ops.copy(from, to, [&](std::uint64_t bytes) {
    done += bytes;
    emit_folder_moving(throttle, done, total);
  });
  if (copied) {
    const bool cleared = clear_copy(to, from);
    put_back_picked();
    mark.reset();
    // What the copy could not take back stays on record for a later start.
    if (cleared) record->end();
    return fail(copy_error_text(copied, to));
  }
  return MovedFiles{.by = MovedBy::copy, .to = to, .record = std::move(*record), .mark = std::move(mark)};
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

Result<void> record_new_place(MovedFiles& moved, const std::function<Result<void>()>& write) {
  if (moved.record) TRY(moved.record->set_stage(MoveStage::recording));
  TRY(write());
  // Not noted, the record still tells: it names the new place.
  if (moved.record) log_if_failed("game folder", moved.record->set_stage(MoveStage::recorded));
  return {};
}

Result<void> finish_move(MovedFiles moved, const fs::path& from, const MoveOps& ops) {
  if (moved.by != MovedBy::copy || !moved.record) return {};
  const auto left = remove_old_tree(from, moved.record->hidden(), ops.remove);
  moved.mark.reset();
  if (left) return fail(old_tree_left_text(moved.to, *left));
  moved.record->end();
  return {};
}

void undo_move(MovedFiles moved, const fs::path& from, const fs::path& to) {
  bool undone = true;
  if (moved.by == MovedBy::rename)
    log_if_failed("game folder", platform::rename_path(to, from));
  else
    undone = clear_copy(to, from);
  moved.mark.reset();
  if (moved.record && undone) moved.record->end();
  moved.made.take_back();
}

namespace {

// The old folder's place as a rename takes it apart into parent and name.
fs::path old_tree_place(const fs::path& from) {
  fs::path own = from.lexically_normal();
  if (!own.has_filename()) own = own.parent_path();
  return own;
}

bool old_tree_there(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// What a removal cut short left under the recorded name, unless someone
// holds it (a removal still running) or it is not a folder: a link or file
// at that name is nothing the move made.
void remove_hidden_tree(const fs::path& base, const std::string& hidden) {
  auto folder = platform::OpenFolder::open(base, false);
  if (!folder || folder->kind(hidden) != platform::EntryKind::folder) return;
  auto self = folder->child_folder(hidden, false);
  if (!self) return;
  const auto lock = self->try_lock();
  if (!lock) return;
  log_if_failed("game folder", folder->remove_tree(hidden));
}

}  // namespace

fs::path hidden_old_tree(const fs::path& from, const std::string& hidden) {
  return old_tree_place(from).parent_path() / hidden;
}

std::optional<fs::path> remove_old_tree(const fs::path& from, const std::string& hidden,
                                        const std::function<Result<void>(const fs::path&)>& remove) {
  const fs::path own = old_tree_place(from);
  const fs::path base = own.parent_path();
  fs::path at = base / hidden;
  if (old_tree_there(at)) {
    remove_hidden_tree(base, hidden);
  } else if (auto taken = platform::TemporaryFolder::take_over(base, own.filename().string(), hidden)) {
    // Whatever took the temporary name since is not the tree this move copied.
    if (taken->in_place()) log_if_failed("game folder", remove(taken->path()));
  } else if (old_tree_there(own)) {
    log_if_failed("game folder", remove(own));
    at = own;
  }
  if (old_tree_there(at)) return at;
  return std::nullopt;
}

std::string old_tree_left_text(const fs::path& moved_to, const fs::path& left) {
  return fmt::format("The game files are in {} now, but Hearthlode couldn't remove all of the old folder: what is "
                     "left of it is in {}. Delete it once you don't need it.",
                     moved_to.string(), left.string());
}

void finish_left_moves(const fs::path& game_folder) {
  for (LeftMove& move : left_moves()) {
    // A kill while the record was written leaves it naming either place:
    // the one it names now tells, as every move finishes the left ones
    // before it changes the record. An old tree under its temporary name
    // went there only once the new place was recorded.
    std::error_code ec;
    const bool recorded =
        move.stage == MoveStage::recorded ||
        (move.stage == MoveStage::recording &&
         (same_folder(game_folder, move.to) ||
          fs::exists(fs::symlink_status(hidden_old_tree(move.from, move.hidden), ec))));
    bool all_gone = true;
    if (!recorded && !same_folder(move.to, game_folder)) all_gone = clear_copy(move.to, game_folder);
    if (recorded && !same_folder(move.from, game_folder))
      all_gone = !remove_old_tree(move.from, move.hidden, platform::remove_tree);
    if (!all_gone) continue;
    remove_left_mark(move.to, move.id);
    forget_move(move);
  }
}

}  // namespace launcher::folders
