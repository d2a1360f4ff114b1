// A folder the launcher works in for a while (a game's argument file, an
// installer's scratch files), under a temporary name for the name its
// caller gives and locked for as long as it is in use. A sweep of that name
// (remove_abandoned_temporaries) then takes what a killed launcher left,
// and never a folder another running launcher still holds.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/file_lock.h"
#include "platform/open_folder.h"

namespace launcher::platform {

class TemporaryFolder {
 public:
  // A new folder in base under a fresh temporary name for `name`, made here
  // and now with mode, so nobody else can have put anything in it yet, and
  // locked before this answers. Fails with the system's description of the
  // error.
  static Result<TemporaryFolder> create(const std::filesystem::path& base, std::string_view name, int mode);
  // An existing folder `name` in base given over to removal: locked, then
  // renamed to a fresh temporary name for `name` beside it, so its place is
  // free at once and a sweep of that name takes whatever a kill leaves of
  // it. None where it can't be: a link or anything but a folder at the
  // name, a folder another holder has locked, a file system that keeps no
  // locks, a rename the system refuses. `temporary` is the name it takes,
  // when the caller recorded one (temporary_name for `name`) beforehand so
  // that what a kill leaves under it is found by that name; none draws one.
  // `ours`, when given, must accept the folder as it was opened and locked
  // here, before it is renamed: the proof that the folder at the name is the
  // one the caller means to remove.
  static std::optional<TemporaryFolder> take_over(const std::filesystem::path& base, std::string_view name,
                                                  std::optional<std::string> temporary = std::nullopt,
                                                  const std::function<bool(const OpenFolder&)>& ours = {});

  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  // Removes the folder and all in it, and lets go of its lock after that.
  // Whatever else is at its path by then (a link put there in a folder
  // others may write into) stays, and so does what it leads to.
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }
  // Whether what is at path() is still this folder: a link put there in a
  // folder others may write into is not.
  bool in_place() const;

 private:
  TemporaryFolder(OpenFolder base, OpenFolder self, std::optional<FileLock> lock, std::filesystem::path path)
      : base_(std::move(base)), self_(std::move(self)), lock_(std::move(lock)), path_(std::move(path)) {}
  std::optional<OpenFolder> base_;
  std::optional<OpenFolder> self_;
  std::optional<FileLock> lock_;  // none where the file system keeps no locks: then no sweep takes it either
  std::filesystem::path path_;
};

}  // namespace launcher::platform
