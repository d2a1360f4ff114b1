// The one way a file is written under a name of its own before a rename
// puts it in place: ".NAME.tmp-" and twelve random hexadecimal digits,
// beside the file it becomes. Two launchers filling one folder then never
// write into one temporary file, and the start-up clean-up knows every
// temporary file a write cut short left behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace launcher::platform {

class OpenFolder;

// A fresh temporary name for the file `name`. A long name is cut (at a
// character's start) so the whole fits a file system's 255 bytes.
std::string temporary_name(std::string_view name);

// Whether name is one temporary_name gives.
bool is_temporary_name(std::string_view name);
// Whether name is one temporary_name gives for the file `of`.
bool is_temporary_name_of(std::string_view name, std::string_view of);

// A new file under a fresh temporary name for target, beside it: made here
// and now (never one already there, never through a link), with mode, and
// closed on exec so that a child started meanwhile can't keep it open for
// writing. A name that clashes is drawn again. An invalid descriptor, errno
// telling why, when none could be made.
struct TemporaryFile {
  UniqueFd fd;
  std::filesystem::path path;
};
TemporaryFile create_temporary_file(const std::filesystem::path& target, int mode);

// A new folder under a fresh temporary name for `name` in base, made here
// and now with mode, so nobody else can have put anything in it yet. An
// empty path, errno telling why, when none could be made.
std::filesystem::path create_temporary_folder(const std::filesystem::path& base, std::string_view name, int mode);

// Removes the temporary files for `name` in folder that writes cut short (a
// crash, a kill) left behind, and those `earlier` accepts (names older
// versions gave them): this user's regular files, reached without following
// a link, that no writer holds locked and that are unchanged for min_age.
// Only for temporaries whose writers lock them until they are in place: one
// made this very moment may not carry its lock yet, which min_age covers,
// but one written slowly for longer would otherwise look abandoned.
void remove_abandoned_temporaries(const OpenFolder& folder, std::string_view name, std::chrono::seconds min_age,
                                  const std::function<bool(std::string_view)>& earlier = {});
// The same for the temporary files of every name in folder. A whole-file
// write (write_file_atomic) holds no lock on its temporary file, but never
// takes anything near min_age between making it and putting it in place.
void remove_abandoned_temporaries(const OpenFolder& folder, std::chrono::seconds min_age);

}  // namespace launcher::platform
