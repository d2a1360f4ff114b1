#include "folders/move_game_files.h"

#include "core/logged_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "folders/folder_paths.h"
#include "folders/move_error.h"
#include "folders/moved_tree_mark.h"
#include "folder_use/game_folder_use.h"
#include "platform/file_lock.h"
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
  // Marked before the copy's first byte, so that whatever a kill leaves of
  // the old tree proves itself. An old folder the launcher may not write
  // can't be marked: it is copied all the same, and stays whole.
  const auto tree_mark = mark_moved_tree(from, record->id());
  if (!tree_mark && !tree_mark.error().code()) {
    mark.reset();
    record->end();
    return fail(tree_mark.error());
  }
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
    remove_move_mark(from, record->id());
    mark.reset();
    record->end();
    return fail(move_error_text(refused, to));
  }
  const std::uint64_t total = platform::folder_tree_size(from);
  std::uint64_t done = 0;
  platform::CopyError copied = ops.copy(from, to, [&](std::uint64_t bytes) {
    done += bytes;
    emit_folder_moving(throttle, done, total);
  });
  if (!copied) {
    // The mark is the old tree's alone.
    remove_move_mark(to, record->id());
    // On disk before anything counts on it: the record, and the old tree's
    // removal, which a file system apart from the copy's may write first.
    if (const auto synced = ops.sync(to)) copied = platform::CopyError(synced);
  }
  if (copied) {
    const bool cleared = clear_copy(to, from);
    put_back_picked();
    remove_move_mark(from, record->id());
    mark.reset();
    // What the copy could not take back stays on record for a later start.
    if (cleared) record->end();
    return fail(copy_error_text(copied, to));
  }
  return MovedFiles{.by = MovedBy::copy,
                    .to = to,
                    .record = std::move(*record),
                    .mark = std::move(mark),
                    .old_tree_marked = static_cast<bool>(tree_mark)};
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
  const auto left = moved.old_tree_marked
                        ? remove_old_tree(from, moved.record->hidden(), moved.record->id(), ops.remove)
                        : std::optional<fs::path>(from);
  moved.mark.reset();
  // Said once, here: what is left is the player's now, and no later start
  // acts on it.
  moved.record->end();
  if (left) return fail(old_tree_left_text(moved.to, *left));
  return {};
}

void undo_move(MovedFiles moved, const fs::path& from, const fs::path& to) {
  bool undone = true;
  if (moved.by == MovedBy::rename)
    log_if_failed("game folder", platform::rename_path(to, from));
  else
    undone = clear_copy(to, from);
  if (moved.record) remove_move_mark(from, moved.record->id());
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

// What a removal cut short left under the recorded name, when it proves
// to be the move's and nobody holds it (a removal still running): a link,
// a file or an unmarked folder at that name is nothing the move made.
void remove_hidden_tree(const fs::path& base, const std::string& hidden, const std::string& move_id) {
  auto folder = platform::OpenFolder::open(base, false);
  if (!folder || folder->kind(hidden) != platform::EntryKind::folder) return;
  auto self = folder->child_folder(hidden, false);
  if (!self) return;
  // A folder emptied all but for itself (a kill between the mark's removal
  // and its own) holds nothing to prove, and nothing to lose.
  if (!carries_move_mark(*self, move_id)) return folder->remove_empty_folder(hidden);
  const auto lock = self->try_lock();
  if (!lock) return;
  log_if_failed("game folder", remove_marked_tree(base / hidden));
}

}  // namespace

fs::path hidden_old_tree(const fs::path& from, const std::string& hidden) {
  return old_tree_place(from).parent_path() / hidden;
}

std::optional<fs::path> remove_old_tree(const fs::path& from, const std::string& hidden, const std::string& move_id,
                                        const std::function<Result<void>(const fs::path&)>& remove) {
  const fs::path own = old_tree_place(from);
  const fs::path base = own.parent_path();
  fs::path at = base / hidden;
  if (old_tree_there(at)) {
    remove_hidden_tree(base, hidden, move_id);
  } else {
    const auto ours = [&move_id](const platform::OpenFolder& tree) { return carries_move_mark(tree, move_id); };
    if (auto taken = platform::TemporaryFolder::take_over(base, own.filename().string(), hidden, ours)) {
      // Whatever took the temporary name since is not the tree this move copied.
      if (taken->in_place()) log_if_failed("game folder", remove(taken->path()));
    } else if (old_tree_there(own)) {
      // Never removed where it lies: a record names that path, and what is
      // there can't be told from what the player keeps there (a drive's
      // mount point, a folder they may not write, a link). It stays whole,
      // as the player left it.
      remove_move_mark(own, move_id);
      at = own;
    }
  }
  if (old_tree_there(at)) return at;
  return std::nullopt;
}

std::string old_tree_left_text(const fs::path& moved_to, const fs::path& left) {
  return fmt::format("The game files are in {} now, but Hearthlode couldn't remove all of the old folder: what is "
                     "left of it is in {}. Delete it once you don't need it.",
                     moved_to.string(), left.string());
}

namespace {

// The exclusive claim of the folder at path, as a change of a game folder
// takes it: none while anything holds the folder (a game another
// installation runs from it, a move), or when there is no folder to claim.
std::optional<platform::FolderLock> claim_left_tree(const fs::path& path) {
  auto claim = platform::FolderLock::open(path);
  if (!claim) return std::nullopt;
  const auto claimed =
      claim->try_claim(platform::FolderLock::Sharing::exclusive, static_cast<unsigned>(folder_use::Activity::move));
  if (!claimed || !*claimed || !claim->still_at(path)) return std::nullopt;
  return std::move(*claim);
}

bool in_game_folder(const fs::path& folder, const fs::path& game_folder) {
  return old_tree_there(folder) && nested_folders(folder, game_folder);
}

// A move killed before its new place was recorded: the game folder stays,
// and its copy goes. Answers whether nothing of the move is left.
bool finish_copying(const LeftMove& move, const fs::path& game_folder) {
  // The copy's own copy of the old tree's mark is the move's.
  remove_move_mark(move.to, move.id);
  bool gone = true;
  // A copy taken for the game folder since (use_game_folder) is no leftover.
  if (!in_game_folder(move.to, game_folder)) {
    std::optional<platform::FolderLock> claim;
    // No mark of this move beside the target: nothing was copied there, or
    // what was is gone; unless the drive isn't there to tell.
    if (!copy_marked(move.to, move.id))
      gone = on_drive(move.to.parent_path(), move.to_device);
    else if (old_tree_there(move.to) && !(claim = claim_left_tree(move.to)))
      gone = false;
    else
      gone = clear_copy(move.to, game_folder);
  }
  // The mark the old tree carried goes with the copy, wherever the game
  // folder moved since: a mark cut short in the copy is told from the
  // player's files by it.
  if (gone) {
    remove_move_mark(game_folder, move.id);
    remove_move_mark(move.from, move.id);
  }
  return gone;
}

// A move killed once its new place was recorded: the old tree goes, when it
// proves to be the move's. Answers whether the record may go.
bool finish_recorded(const LeftMove& move, const fs::path& game_folder) {
  // The copy carried the mark along only while it was copied.
  remove_move_mark(game_folder, move.id);
  remove_move_mark(move.to, move.id);
  const fs::path own = old_tree_place(move.from);
  const fs::path hidden = hidden_old_tree(move.from, move.hidden);
  for (const fs::path& tree : {hidden, own}) {
    if (!in_game_folder(tree, game_folder)) continue;
    // The player took the old folder for the game folder again: it is theirs.
    remove_move_mark(tree, move.id);
    return true;
  }
  const fs::path tree = old_tree_there(hidden) ? hidden : own;
  if (!old_tree_there(tree)) return on_drive(own, move.from_device);
  const auto claim = claim_left_tree(tree);
  if (!claim) return false;
  const auto left = remove_old_tree(move.from, move.hidden, move.id, remove_marked_tree);
  // Kept only while what is left still proves to be the move's, to be
  // tried again; anything else at those names is not the move's to touch.
  if (!left) return true;
  auto base = platform::OpenFolder::open(left->parent_path(), false);
  if (!base) return true;
  auto rest = base->child_folder(left->filename().string(), false);
  return !rest || !carries_move_mark(*rest, move.id);
}

}  // namespace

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
    if (!(recorded ? finish_recorded(move, game_folder) : finish_copying(move, game_folder))) continue;
    remove_left_mark(move.to, move.id);
    forget_move(move);
  }
}

}  // namespace launcher::folders
