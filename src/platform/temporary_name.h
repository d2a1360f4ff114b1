// The one way a file (or a folder) is named while it is written, before a
// rename puts it in place or it is removed: ".NAME.tmp-" and twelve
// hexadecimal digits drawn afresh for each name, beside what it becomes. Two launchers filling one folder then never write
// into one temporary, and whoever writes NAME can sweep the temporaries of
// NAME that a killed writer left, telling them by their writer's lock from
// the ones still being written.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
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
// afresh. The one way a temporary file is made. Fails with the sentence and
// code of the last failed create.
struct TemporaryFile {
  UniqueFd fd;
  std::string name;  // in folder
};
Result<TemporaryFile> create_temporary_file(const OpenFolder& folder, std::string_view name, int mode);

// A new folder under a fresh temporary name for `name` in base, made here
// and now with mode, so nobody else can have put anything in it yet. A name
// that clashes is drawn again. Only TemporaryFolder makes one, as it locks it
// too.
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
  // folder the player shares between games, say) and stays; so does
  // anything whose name only begins like one of these (a player's
  // "hearthlode-args-backup" in the temporary folder).
  std::span<const std::string> names;
};

// The one sweep of what writes cut short (a crash, a kill) left in folder:
// the temporary files and folders of the names the caller writes
// (which.names; none when it lists none) of this user, reached without
// following a link, unchanged for which.min_age and held by no one. Every
// temporary file is locked by its writer until it is in place
// (fill_file_in, PartFile, a staged local mod) and every temporary folder
// for as long as it is in use (TemporaryFolder), so one written slowly for
// however long stays. A folder goes with all in it. Answers how many
// entries it removed.
std::size_t remove_abandoned_temporaries(const OpenFolder& folder, const AbandonedTemporaries& which);

}  // namespace launcher::platform
