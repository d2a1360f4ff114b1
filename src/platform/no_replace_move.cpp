#include "platform/no_replace_move.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/unique_fd.h"

namespace launcher::platform {
namespace {

std::atomic<bool> rename_flag_refused{false};
std::atomic<bool> hard_link_refused{false};

int rename_without_replacing(int from_folder, const char* from, int to_folder, const char* to) {
  if (rename_flag_refused.load()) return EINVAL;
  return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int second_name(int from_folder, const char* from, int to_folder, const char* to) {
  if (hard_link_refused.load()) return EPERM;
  return ::linkat(from_folder, from, to_folder, to, 0) == 0 ? 0 : errno;
}

// A file system that makes no second name of a file at all, rather than
// refusing this one name.
bool knows_no_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// A second name fails with EEXIST when anything is at it, and the file is
// there whole at once; the first name then goes. Where the file system
// makes no second names, the name is claimed by an empty file made there
// exclusively, which the rename then replaces: the rename only ever
// replaces that claim.
int move_file(int from_folder, const char* from, int to_folder, const char* to) {
  int error = second_name(from_folder, from, to_folder, to);
  if (error == 0) {
    // A first name left behind (the unlink refused) is a second name of the
    // file moved, not a loss: the move itself is done.
    ::unlinkat(from_folder, from, 0);
    return 0;
  }
  if (!knows_no_links(error)) return error;
  UniqueFd claim(::openat(to_folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!claim) return errno;
  if (::renameat(from_folder, from, to_folder, to) == 0) return 0;
  error = errno;
  // Only the claim itself goes: whatever replaced it meanwhile stays.
  struct stat claimed{}, there{};
  if (::fstat(claim.get(), &claimed) == 0 && ::fstatat(to_folder, to, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      claimed.st_dev == there.st_dev && claimed.st_ino == there.st_ino)
    ::unlinkat(to_folder, to, 0);
  return error;
}

// A folder made there claims the name the same way; a folder renamed onto
// an empty one replaces it, and one that something was put into meanwhile
// is refused (ENOTEMPTY) and stays as it is.
int move_folder(int from_folder, const char* from, int to_folder, const char* to) {
  if (::mkdirat(to_folder, to, 0700) != 0) return errno;
  if (::renameat(from_folder, from, to_folder, to) == 0) return 0;
  const int error = errno;
  ::unlinkat(to_folder, to, AT_REMOVEDIR);
  return error == ENOTEMPTY ? EEXIST : error;
}

}  // namespace

int move_no_replace(int from_folder, const char* from, int to_folder, const char* to) {
  const int error = rename_without_replacing(from_folder, from, to_folder, to);
  // EINVAL is how a file system says it knows no such flag; ENOSYS a kernel
  // older than the call.
  if (error != EINVAL && error != ENOSYS) return error;
  struct stat st{};
  if (::fstatat(from_folder, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return S_ISDIR(st.st_mode) ? move_folder(from_folder, from, to_folder, to)
                             : move_file(from_folder, from, to_folder, to);
}

RefusedMoves refuse_moves_for_tests(RefusedMoves refused) {
  return {rename_flag_refused.exchange(refused.rename_flag), hard_link_refused.exchange(refused.hard_link)};
}

}  // namespace launcher::platform
