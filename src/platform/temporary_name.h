// The one way a file is written under a name of its own before a rename
// puts it in place: ".NAME.tmp-" and twelve random hexadecimal digits,
// beside the file it becomes. Two launchers filling one folder then never
// write into one temporary file, and the start-up clean-up knows every
// temporary file a write cut short left behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/unique_fd.h"

namespace launcher::platform {

class OpenFolder;

// A fresh temporary name for the file `name`. A long name is cut (at a
// character's start) so the whole fits a file system's 255 bytes.
std::string temporary_name(std::string_view name);

// Whether name is one temporary_name gives. Tells a test which leftovers a
// run left; a sweep asks is_temporary_name_of, for the names it writes.
bool is_temporary_name(std::string_view name);
// Whether name is one temporary_name gives for the file `of`.
bool is_temporary_name_of(std::string_view name, std::string_view of);

// A new file in folder under a fresh temporary name for the file `name`:
// made here and now by OpenFolder::create_new_file (never one already there,
// never through a link), with mode, closed on exec so that a child started
// meanwhile can't keep it open for writing. A name that clashes is drawn
// again. The one way a temporary file is made. Fails with the sentence and
// code of the last failed create.
struct TemporaryFile {
  UniqueFd fd;
  std::string name;  // in folder
};
Result<TemporaryFile> create_temporary_file(const OpenFolder& folder, std::string_view name, int mode);

// A new folder under a fresh temporary name for `name` in base, made here
// and now with mode, so nobody else can have put anything in it yet. A name
// that clashes is drawn again.
Result<std::filesystem::path> create_temporary_folder(const std::filesystem::path& base, std::string_view name,
                                                      int mode);

// Which leftovers a sweep (remove_abandoned_temporaries) takes.
struct AbandonedTemporaries {
  // Left alone when changed more recently: a temporary made this very
  // moment may not carry its writer's lock yet.
  std::chrono::seconds min_age;
  // The names the caller itself writes into the folder: only their
  // temporaries are taken. A file that merely has the shape of one, for
  // any other name, is someone else's (another tool's download into a mods
  // folder the player shares between games, say) and stays.
  std::vector<std::string> names;
  // Names older versions gave them, taken as well.
  std::function<bool(std::string_view)> earlier;
  // Set for temporary folders in place of files (make_private_temp_folder:
  // this user's, mode 0700), each holding this one file: the file goes, and
  // the folder when that empties it.
  std::string file_in_folder;
};

// The one sweep of what writes cut short (a crash, a kill) left in folder:
// the temporary files (or folders, as which says) of the names the caller
// writes (which.names; none when it lists none) of this user, reached
// without following a link and unchanged for which.min_age; a file only
// when no writer holds it locked. Every temporary file is locked by its
// writer until it is in place (fill_file_in, PartFile, a staged local mod),
// so one written slowly for however long stays. A temporary folder goes by
// its age alone. Answers how many it removed.
std::size_t remove_abandoned_temporaries(const OpenFolder& folder, const AbandonedTemporaries& which);

}  // namespace launcher::platform
