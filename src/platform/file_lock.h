// A lock that running processes take on a file, for changes that must not
// interleave with another instance's (several launchers may share one data
// folder). Exclusive, or shared with other shared holders (uses that may run
// side by side but not beside an exclusive change). Held until the object
// goes; the file itself stays, since removing a lock file lets a third
// process lock a new file while a second still holds the old one. A
// folder's claim (FolderLock, below) is the same kind of lock kept on a
// folder itself, for what moves the folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/unique_fd.h"

namespace launcher::platform {

class FileLock {
 public:
  // What a lock does where the file system keeps no locks at all (some
  // network and FUSE mounts).
  enum class WithoutLocks {
    go_on,  // as if taken: a record one instance alone there changes needs none
    fail,   // a lock that decides which instance runs must not be guessed
  };
  enum class Sharing { exclusive, shared };

  // Waits until no other holder is left, making the file when it is
  // missing. A file that may not be written is locked all the same. A link
  // or anything but a regular file at path is refused, without waiting on
  // it. Fails with a sentence naming the lock file.
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // The same without waiting: none while another holder has it (for a
  // shared lock, while an exclusive holder has it).
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path,
                                                     WithoutLocks without = WithoutLocks::go_on,
                                                     Sharing sharing = Sharing::exclusive);
  // A lock on a file the caller opened itself (one it is writing, or one it
  // looked at before removing it), without waiting. The lock belongs to the
  // open file, so it holds while this or the caller's descriptor stays
  // open. None while another holder has it, or where the file system keeps
  // no locks: whoever asks leaves the file alone then.
  static std::optional<FileLock> try_lock_open(int fd);
  // The same lock taken on the caller's descriptor itself, costing no
  // second one: it holds until the caller closes the file. For a file kept
  // open until it is in place (a part file until its rename). False where
  // try_lock_open answers none.
  static bool try_lock_in_place(int fd);

  // Another descriptor of this lock, closed on exec: the lock holds while
  // this object or any copy stays open, in this process or in a child that
  // was handed one. None when the system refuses another descriptor.
  UniqueFd copy() const;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  static Result<std::optional<FileLock>> take(const std::filesystem::path& path, bool wait, WithoutLocks without,
                                              Sharing sharing);
  UniqueFd fd_;  // closing it lets go of the lock
};

// A process of this user that holds a folder's claim.
struct FolderHolder {
  pid_t pid = 0;
  std::string name;  // its command name, as the system lists it
};

// A claim on a folder that several processes may hold together or one
// alone, kept as locks on the folder itself: it goes where the folder goes
// and is found through any path to it. The locks belong to the open folder,
// not to the process, so that every descriptor of the claim, copies handed
// to children included, keeps it, and it ends when the last one closes,
// however its holders end. A holder also says what it is doing, and marks
// the processes it handed the claim to keep: whoever is refused learns who
// holds it and why without asking them.
class FolderLock {
 public:
  enum class Sharing { shared, exclusive };
  // Holders say one of this many things.
  static constexpr unsigned kActivities = 16;

  // Opens the folder at path (through a link the player made to it, as
  // every other use of the folder goes); fails with a sentence naming it.
  static Result<FolderLock> open(const std::filesystem::path& path);

  // Takes the claim without waiting, saying what it is for (an activity
  // below kActivities) for as long as this object lives: false while another
  // open of the folder holds it in a way that excludes this one, and then
  // nothing is said. Where the file system keeps no locks, true: a launcher
  // alone there needs none. The saying is an open of the folder kept in this
  // process alone, so the children the claim is handed to don't go on saying
  // it once this process ends.
  Result<bool> try_claim(Sharing sharing, unsigned activity);
  // What other holders say they do, each activity once, in its order.
  std::vector<unsigned> said_elsewhere() const;
  // Whether a holder marked pid as a process it handed the claim to.
  bool marked(pid_t pid) const;
  // The processes of this user, this one left out, that hold the claim.
  std::vector<FolderHolder> holders() const;
  // Whether the folder at path is still this one (not moved away or
  // replaced since it was opened).
  bool still_at(const std::filesystem::path& path) const;

  // Another descriptor of the claim, closed on exec, for a child to keep.
  UniqueFd copy() const;

  // Marks pid as a process handed claim (a copy()) to keep as its own.
  static void mark(int claim, pid_t pid);

 private:
  explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  void say(unsigned activity);
  UniqueFd fd_;
  UniqueFd saying_;  // the open that says what this holder does
};

}  // namespace launcher::platform
