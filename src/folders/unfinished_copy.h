// What a move by copy leaves unfinished while it runs, and after a kill: its
// record in the launcher root, the mark beside its target, and the copy
// itself. A move killed at any step (a copy at a place the record never
// reached, the whole old folder, the old tree under its temporary name) is
// found from its record by any later start, wherever the game folder has
// moved since. Only what a record names is ever cleared as a move's
// leftover: a mark or a folder beside the game folder is anyone's to leave,
// the launcher root is the launcher's own. Only the copy's own work goes,
// never the player's files, never while the move still runs (in this
// launcher or another).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "core/result.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace launcher::folders {

// How far a move got: which of its two folders is the game folder.
enum class MoveStage {
  copying,    // the record names the old folder: the target holds at most a copy
  recording,  // the record is being changed: it tells which one it names
  recorded,   // the record names the target: the old folder is the leftover
};

// One move's record, from before its copy's first byte until what it
// leaves is gone. Locked by its move all along, so a start of another
// launcher never takes a running move for a killed one.
class MoveInProgress {
 public:
  // `hidden` is the temporary name the old tree takes beside `from` when
  // it goes, chosen now so that a kill just after that rename leaves a
  // name that is on record.
  static Result<MoveInProgress> begin(const std::filesystem::path& from, const std::filesystem::path& to);

  MoveInProgress(MoveInProgress&&) noexcept = default;
  MoveInProgress& operator=(MoveInProgress&&) = delete;
  // Lets go of the lock only: a move that did not end() is a leftover.
  ~MoveInProgress() = default;

  Result<void> set_stage(MoveStage stage);
  // Written into the copy's mark, which proves the mark is this move's.
  const std::string& id() const { return id_; }
  // The temporary name of the old tree, in the folder around `from`.
  const std::string& hidden() const { return hidden_; }
  // All the move left is gone: the record goes.
  void end();

 private:
  MoveInProgress(std::filesystem::path record, std::string id, std::string hidden, platform::FileLock lock)
      : record_(std::move(record)), id_(std::move(id)), hidden_(std::move(hidden)), lock_(std::move(lock)) {}
  std::filesystem::path record_;
  std::string id_;
  std::string hidden_;
  platform::FileLock lock_;
};

// A move whose launcher ended before it did, locked for whoever finishes it.
struct LeftMove {
  std::filesystem::path from;
  std::filesystem::path to;
  std::string hidden;
  MoveStage stage;
  std::string id;
  std::filesystem::path record;
  platform::FileLock lock;
  // The drives of the old folder and of the folder around the target when
  // the move began: one there under another drive now (an empty folder a
  // drive is mounted on) is not where the move left anything.
  dev_t from_device = 0;
  dev_t to_device = 0;
};

// The recorded moves that no running launcher holds. A record that does
// not read is kept and left alone. What a kill while a record was being
// written left beside the records (its writer's temporary file, a lock
// file without its record) goes, once no writer holds it.
std::vector<LeftMove> left_moves();

// Whether the folder at path, or else the folder around it, is on the
// drive `device`: the drive is back, or never went, and what is not there
// of a move is gone.
bool on_drive(const std::filesystem::path& path, dev_t device);

// Whether a recorded move, running or left, copied into `to`.
bool recorded_move_to(const std::filesystem::path& to);

// The left move's record goes: nothing it names is left.
void forget_move(LeftMove& move);

// A file ".NAME.hearthlode-copy" beside the target that holds the id of
// the move on record, from before the copy's first byte until the copy is
// gone or, once the new place is recorded, the old tree is (finish_move);
// locked meanwhile, so that a move of any launcher, whatever data folder it
// keeps its records in, knows the copy runs. Removed when the object goes,
// as long as the name still holds the file made here; a kill leaves it to
// the move's record (remove_left_mark).
class CopyMark {
 public:
  // Made new, never through a link and never over anything: a file, link,
  // pipe or folder at the mark's name is the player's (or, while held, a
  // running copy's), and the move is refused with a sentence naming it.
  static Result<CopyMark> make(const std::filesystem::path& target, const std::string& move_id);

  CopyMark(CopyMark&& other) noexcept = default;
  CopyMark& operator=(CopyMark&&) = delete;
  ~CopyMark();

 private:
  CopyMark(std::filesystem::path path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  platform::UniqueFd fd_;  // none once moved from
  std::optional<platform::FileLock> lock_;
};

// Whether a move of any launcher copies into target right now: its mark is
// there and held.
bool copy_running(const std::filesystem::path& target);

// Whether the mark beside target holds the id of the move move_id, which
// proves that what lies at target is that move's copy, whoever holds it.
bool copy_marked(const std::filesystem::path& target, const std::string& move_id);

// Removes the mark a killed move left beside target, only while it holds
// that move's id (or nothing: a kill came before the id was written) and
// nobody holds it.
void remove_left_mark(const std::filesystem::path& target, const std::string& move_id);

// Removes from the target folder what a copy of `from` made there, and the
// folder itself once empty; answers whether the target is gone. An entry
// counts as the copy's when `from` has one of the same name and kind: a link
// with the same text, a file the copy finished (the source's size and time,
// which the copy gives it) or cut short (its bytes begin the source file's).
// Anything else stays where it is, however it got there. Links are never
// followed.
bool clear_copy(const std::filesystem::path& target, const std::filesystem::path& from);

}  // namespace launcher::folders
