#include "folders/move_game_files.h"

#include <cerrno>

#include "folders/move_error.h"
#include "platform/folder_sizes.h"

namespace launcher::folders {

namespace fs = std::filesystem;

Result<MovedBy> move_game_files(const fs::path& from, const fs::path& to, EventSink& events, const MoveOps& ops) {
  FolderMovingThrottle throttle(events, ops.clock);
  std::error_code ec;

  // The rename cannot replace the empty folder the player picked.
  if (fs::is_directory(fs::symlink_status(to, ec)) && !fs::remove(to, ec) && ec)
    return fail(move_error_text(ec, to));
  if (fs::path parent = to.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(move_error_text(ec, parent));
  }

  ec = ops.rename(from, to);
  if (!ec) return MovedBy::rename;
  if (ec != std::errc::cross_device_link) return fail(move_error_text(ec, to));

  const std::uint64_t total = platform::folder_tree_size(from);
  std::uint64_t done = 0;
  ec = ops.copy(from, to, [&](std::uint64_t bytes) {
    done += bytes;
    emit_folder_moving(throttle, done, total);
  });
  if (ec) {
    (void)platform::remove_tree(to);
    return fail(move_error_text(ec, to));
  }
  return MovedBy::copy;
}

}  // namespace launcher::folders
