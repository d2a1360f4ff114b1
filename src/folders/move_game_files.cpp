#include "folders/move_game_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "folders/folder_paths.h"
#include "folders/move_error.h"
#include "platform/digest.h"
#include "platform/folder_sizes.h"
#include "platform/unique_fd.h"

namespace launcher::folders {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkSuffix = ".hearthlode-copy";

// ".NAME.hearthlode-copy" beside the target, naming the folder copied from.
// A name too long for that keeps as much of itself as fits, cut at a
// character's start, and a digest of the whole name after a "~" tells two
// such names apart: a legal folder name must not make the move fail.
fs::path copy_mark(const fs::path& target) {
  fs::path folder = resolved_folder(target);
  const std::string name = folder.filename().string();
  std::string mark = "." + name + std::string(kMarkSuffix);
  if (mark.size() > NAME_MAX) {
    const std::string digest = "~" + platform::sha1_hex(name).substr(0, 16);
    std::size_t keep = NAME_MAX - 1 - digest.size() - kMarkSuffix.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    mark = "." + name.substr(0, keep) + digest + std::string(kMarkSuffix);
  }
  return folder.parent_path() / mark;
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
  if (fs::path parent = to.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(move_error_text(ec, parent));
  }

  // A rename replaces the empty folder the player picked by itself, and
  // fails without touching it.
  ec = ops.rename(from, to);
  if (!ec) return MovedBy::rename;
  if (ec != std::errc::cross_device_link) return fail(move_error_text(ec, to));

  if (ec = mark_copy(to, from); ec) {
    finish_copy(to);
    return fail(move_error_text(ec, to));
  }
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
  ec = ops.copy(from, to, [&](std::uint64_t bytes) {
    done += bytes;
    emit_folder_moving(throttle, done, total);
  });
  if (ec) {
    (void)platform::remove_tree(to);
    put_back_picked();
    finish_copy(to);
    return fail(move_error_text(ec, to));
  }
  return MovedBy::copy;
}

}  // namespace launcher::folders
