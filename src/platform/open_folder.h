// A folder held open, inside which files, folders and links are reached
// without following any link on the way. What an outside list names (a
// runtime manifest, say) can then not write outside the folder, whatever
// links it made there before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace launcher::platform {

enum class EntryKind { missing, file, folder, link, other };

// Which entries a removal (OpenFolder::remove_within) takes from each
// folder it walks. Each folder walked is a Place: the caller's own mark for
// it, handed back when the walk asks about that folder.
class RemovalChoice {
 public:
  using Place = std::size_t;
  struct Listed {
    std::vector<std::string> files;                       // removed unless a folder is there now
    std::vector<std::pair<std::string, Place>> folders;  // walked when still a folder
  };
  virtual ~RemovalChoice() = default;
  // What to take from the folder at place; none to take every entry it
  // holds, each by what it is (a folder walked as this same place).
  virtual std::optional<Listed> listed(Place place) const = 0;
  // Whether the folder at place, once walked, is removed too (when it is
  // empty by then).
  virtual bool removes_folder(Place place) const = 0;
};

class OpenFolder {
 public:
  // The folder at path, made with its parents when create is set; made (when
  // given) tells whether this call made it. Links on the way to it are
  // followed: it is the caller's own folder.
  static Result<OpenFolder> open(const std::filesystem::path& path, bool create, bool* made = nullptr);

  // The folder at path, which lies beneath root: root is opened as open()
  // does (a link there is the player's own choice, a shared folder say), the
  // rest is reached as folder() does. A path that is not beneath root fails.
  // made (when given) tells how many of the last folders on the way this
  // call made: those are the caller's to take back, the rest are not.
  static Result<OpenFolder> open_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                         bool create, std::size_t* made = nullptr);

  // The folder at relative, one name after another, each reached without
  // following a link; missing ones are made when create is set. An absolute
  // path, ".", "..", or a link or a file on the way fails. Any other bytes
  // are a name's own (is_entry_name): a line break, a "\", text that is not
  // UTF-8.
  Result<OpenFolder> folder(const std::filesystem::path& relative, bool create, std::size_t* made = nullptr) const;
  // The folder `name` of this folder, a single name, reached as
  // folder() reaches each of its names.
  Result<OpenFolder> child_folder(std::string_view name, bool create) const;

  // The folder at `name` (a single name), following a link there and
  // that link alone: for a folder the player linked there on purpose (a
  // mods folder shared between games).
  Result<OpenFolder> linked_folder(std::string_view name) const;

  // What is at relative without following links, at its place or on the
  // way; missing when the way holds anything but folders.
  EntryKind kind(const std::filesystem::path& relative) const;
  // The same for one entry's name, as a look at each of thousands of files
  // takes it: no path is made for it.
  EntryKind entry_kind(std::string_view name) const;
  // The names this folder holds, in the system's order; none when it cannot
  // be listed.
  std::optional<std::vector<std::string>> names() const;

  // The entry `name` of this folder: a single name each time.
  // Made here and now, never through a link: fails when anything (a link, a
  // second name of another file) is at the name already (the error's code
  // EEXIST). Open for reading and writing. The one way a file is made in an
  // open folder (a temporary one through create_temporary_file).
  Result<UniqueFd> create_new_file(std::string_view name, int mode) const;
  std::optional<UniqueFd> open_file(std::string_view name) const;         // for reading; none unless a regular file
  // Replaces what is at `to`.
  Result<void> rename(std::string_view from, std::string_view to) const;
  // The same, but only onto a free name: false, and nothing moved, when
  // anything is at `to` already.
  Result<bool> rename_if_free(std::string_view from, std::string_view to) const;
  // Moves `name` into the folder `into` under the same name, only onto a
  // free name there; false, and nothing moved, when anything is there.
  Result<bool> move_into(std::string_view name, const OpenFolder& into) const;
  void remove(std::string_view name) const;                              // a failure is ignored
  void remove_empty_folder(std::string_view name) const;                 // one that holds anything stays
  std::optional<std::string> link_target(std::string_view name) const;   // none unless a link
  // The names of this folder's entries that wanted accepts, read through
  // the folder held open rather than through its path.
  std::vector<std::string> entry_names(const std::function<bool(std::string_view)>& wanted) const;
  Result<void> make_link(std::string_view name, const std::string& target) const;
  // The mode of this folder itself (0700: the owner alone may enter).
  Result<void> set_mode(int mode) const;
  // Who owns this folder, its mode and when its entries last changed.
  struct Status {
    unsigned owner;
    unsigned mode;
    std::int64_t modified;  // seconds since the epoch
  };
  std::optional<Status> status() const;
  // Whether this folder still is the one at path (the same device and
  // inode), reached from root now as open_beneath() reaches it: a link
  // at root is followed, none below it. One the player moved away
  // meanwhile keeps its descriptor, and what is written through that would
  // land wherever it went; one moved out and reached again through a link
  // put on its way is no more at its path than a fresh walk would find it.
  bool is_at(const std::filesystem::path& root, const std::filesystem::path& path) const;
  // Notes where the system has this folder now, for still_where_noted():
  // right after a walk that met no link on its way, say.
  void note_where();
  // Whether the folder still lies where note_where() found it, by one look
  // at where the system has it now. The system names an open folder by the
  // folders it really lies in, never by a link: one moved away, reached
  // again only through a link put on its way, or removed lies elsewhere by
  // that name, as it would by a walk. False when nothing was noted or the
  // system cannot say.
  bool still_where_noted() const;
  // Flushes this folder's entries to the disk, so that a rename done in it
  // survives a crash.
  void sync() const;
  // A lock on this folder itself, as FileLock::try_lock_open takes one on a
  // file: none while another holder has it.
  std::optional<FileLock> try_lock() const;

  // Removes the entry `name` and, when it is a folder, everything in it.
  // The one way a tree is removed: each folder is entered through its
  // descriptor without following a link, so a link inside, or one swapped
  // in for a folder meanwhile, goes as a link and what it leads to stays. A
  // folder its owner may not change is opened up to be emptied. Fails with
  // the code of the first error met, naming `name`, after taking whatever
  // else it could; nothing at `name` counts as removed.
  Result<void> remove_tree(std::string_view name) const;
  // The same walk over this folder's own entries, taking those choice picks
  // (this folder is place); the folder itself stays.
  Result<void> remove_within(const RemovalChoice& choice, RemovalChoice::Place place) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  OpenFolder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;  // for messages only; the descriptor is what is used
  std::string where_;  // as note_where() found it; empty when not noted
};

}  // namespace launcher::platform
