// The mark of a game-folder copy in progress, and what a move by copy cut
// short by a crash or a kill may leave behind: recognised and cleared only
// while it is provably the launcher's own work, never the player's files,
// and never while the move that marked it still runs (in this launcher or
// another).
#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

#include "core/result.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace launcher::folders {

// A file ".NAME.hearthlode-copy" beside the target that names the game
// folder copied from, from before the copy's first byte until the copy is
// gone or, once the new place is recorded, the old tree is (finish_move);
// locked meanwhile, so that no other move takes the copy for one cut short,
// and no other launcher finishes the removal it leads to. Removed when the
// object goes, as long as the name still holds the file made here.
class CopyMark {
 public:
  // Made new, never through a link and never over anything: a file, link,
  // pipe or folder at the mark's name is the player's, and the move is
  // refused with a sentence naming it.
  static Result<CopyMark> make(const std::filesystem::path& target, const std::filesystem::path& from);

  CopyMark(CopyMark&& other) noexcept = default;
  CopyMark& operator=(CopyMark&&) = delete;
  ~CopyMark();

 private:
  CopyMark(std::filesystem::path path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  platform::UniqueFd fd_;  // none once moved from
  std::optional<platform::FileLock> lock_;
};

enum class LeftCopy {
  none,        // no mark of a copy of `from` beside the target, or a name there the game folder lacks
  unfinished,  // a copy of `from` cut short, and nothing else: clear_left_copy takes it
  changed,     // the game folder's names only, but a game file changed since the copy was cut short
  running,     // a move is copying there right now
};

// What the mark beside the target tells of a copy of the game folder `from`,
// checked against the target's entries (see clear_copy). A target that is
// not there holds nothing but a mark the copy left.
LeftCopy left_copy(const std::filesystem::path& target, const std::filesystem::path& from);

// Clears what a copy of `from` cut short left at the target, and its mark,
// holding the mark's lock meanwhile; false, having taken at most the copy's
// own entries, when left_copy is not `unfinished` or something stayed.
bool clear_left_copy(const std::filesystem::path& target, const std::filesystem::path& from);

// Removes from the target folder what a copy of `from` made there, and the
// folder itself once empty; answers whether the target is gone. An entry
// counts as the copy's when `from` has one of the same name and kind: a link
// with the same text, a file the copy finished (the source's size and time,
// which the copy gives it) or cut short (its bytes begin the source file's).
// Anything else stays where it is, however it got there. Links are never
// followed.
bool clear_copy(const std::filesystem::path& target, const std::filesystem::path& from);

// Finishes what a move killed while it removed the old tree
// (finish_move) left, given the game folder the record names, which is the
// move's target: the copy's mark beside it, which names the folder moved
// from, and what is left of that folder under its temporary names beside
// it (platform::remove_abandoned_temporaries, for that name alone: the
// folder beside it may be the player's). The old folder itself is never
// touched here, nor is anything while a move holds the mark. The mark goes
// after the sweep, whatever the sweep could reach: beside the folder a move
// has reached it marks no copy any more, and a mark left there would be in
// the way of a later copy to that place.
void finish_left_removal(const std::filesystem::path& game_folder);

}  // namespace launcher::folders
