#include "folders/move_game_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folders/move_error.h"
#include "platform/folder_sizes.h"

namespace launcher::folders {

namespace fs = std::filesystem;

Result<MovedBy> move_game_files(const fs::path& from, const fs::path& to, EventSink& events, const MoveOps& ops) {
  FolderMovingThrottle throttle(events, ops.clock);
  std::error_code ec;

  if (is_unfinished_copy(to, from)) {
    // Whatever arrived there since the check stays, and so does the folder.
    if (!clear_copy(to, from)) return fail(move_error_text(std::make_error_code(std::errc::directory_not_empty), to));
    finish_copy(to);
  }
  if (fs::path parent = to.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(move_error_text(ec, parent));
  }

  // A rename replaces the empty folder the player picked by itself, and
  // fails without touching it.
  ec = ops.rename(from, to);
  if (!ec) return MovedBy::rename;
  if (ec != std::errc::cross_device_link) return fail(move_error_text(ec, to));

  // What stands at the mark's name already is not the launcher's to remove.
  if (ec = mark_copy(to, from); ec) return fail(move_error_text(ec, to));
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
    ec = {errno, std::generic_category()};
    finish_copy(to);
    return fail(move_error_text(ec, to));
  }
  const std::uint64_t total = platform::folder_tree_size(from);
  std::uint64_t done = 0;
  const platform::CopyError copied = ops.copy(from, to, [&](std::uint64_t bytes) {
    done += bytes;
    emit_folder_moving(throttle, done, total);
  });
  if (copied) {
    (void)clear_copy(to, from);
    put_back_picked();
    finish_copy(to);
    return fail(copy_error_text(copied, to));
  }
  return MovedBy::copy;
}

}  // namespace launcher::folders
