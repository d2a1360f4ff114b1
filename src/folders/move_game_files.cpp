#include "folders/move_game_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "folders/folder_paths.h"
#include "folders/move_error.h"
#include "platform/unique_fd.h"
#include "platform/folder_sizes.h"

namespace launcher::folders {

namespace fs = std::filesystem;

namespace {

// ".NAME.hearthlode-copy" beside the target, naming the folder copied from.
fs::path copy_mark(const fs::path& target) {
  fs::path folder = resolved_folder(target);
  return folder.parent_path() / ("." + folder.filename().string() + ".hearthlode-copy");
}

std::error_code mark_copy(const fs::path& target, const fs::path& from) {
  platform::UniqueFd fd(::open(copy_mark(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return {errno, std::generic_category()};
  std::string text = from.string();
  // The name alone marks the copy; the text only tells a person where it came from.
  (void)!::write(fd.get(), text.data(), text.size());
  if (::fsync(fd.get()) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

bool is_unfinished_copy(const fs::path& target) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(copy_mark(target), ec));
}

void finish_copy(const fs::path& target) {
  std::error_code ignored;
  fs::remove(copy_mark(target), ignored);
}

Result<MovedBy> move_game_files(const fs::path& from, const fs::path& to, EventSink& events, const MoveOps& ops) {
  FolderMovingThrottle throttle(events, ops.clock);
  std::error_code ec;

  if (is_unfinished_copy(to)) {
    if (ec = platform::remove_tree(to); ec && ec != std::errc::no_such_file_or_directory)
      return fail(move_error_text(ec, to));
    finish_copy(to);
  }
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

  if (ec = mark_copy(to, from); ec) {
    finish_copy(to);
    return fail(move_error_text(ec, to));
  }
  const std::uint64_t total = platform::folder_tree_size(from);
  std::uint64_t done = 0;
  ec = ops.copy(from, to, [&](std::uint64_t bytes) {
    done += bytes;
    emit_folder_moving(throttle, done, total);
  });
  if (ec) {
    (void)platform::remove_tree(to);
    finish_copy(to);
    return fail(move_error_text(ec, to));
  }
  return MovedBy::copy;
}

}  // namespace launcher::folders
