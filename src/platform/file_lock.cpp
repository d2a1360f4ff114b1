#include "platform/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/log_line.h"
#include "platform/whole_file.h"

namespace launcher::platform {
namespace {

// The player must be able to find the file a save is waiting on or failing
// over, so every failure names it.
Failure lock_failure(const std::filesystem::path& path, std::string_view why) {
  return fail(fmt::format("Couldn't lock {}: {}", path.string(), why));
}

Failure lock_failure(const std::filesystem::path& path, int error) {
  return lock_failure(path, std::generic_category().message(error));
}

constexpr std::string_view kNotAFile = "something other than a plain file is in its place";

// O_NOFOLLOW: a link planted there is refused rather than followed.
// O_NONBLOCK: a pipe planted there must not hold the open up.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  auto taken = TRY(take(path, true, WithoutLocks::go_on, Sharing::exclusive));
  return std::move(*taken);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path, WithoutLocks without,
                                                      Sharing sharing) {
  return take(path, false, without, sharing);
}

std::optional<FileLock> FileLock::try_lock_open(int fd) {
  // A descriptor of its own on the same open file: the caller may close
  // theirs (checking the close, as a writer must) and the lock stays.
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own || !try_lock_in_place(own.get())) return std::nullopt;
  return FileLock(std::move(own));
}

bool FileLock::try_lock_in_place(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  return true;
}

Result<std::optional<FileLock>> FileLock::take(const std::filesystem::path& path, bool wait, WithoutLocks without,
                                               Sharing sharing) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600));
  // A lock file left read-only (by a run under sudo, or by hand) still
  // locks: flock needs no write access, so it is opened for reading.
  if (!fd && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    const int refused = errno;
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | kOpenFlags));
    // No lock file to fall back on: why it could not be made is the answer.
    if (!fd && errno == ENOENT) errno = refused;
  }
  // ELOOP is a link at the name, EISDIR a folder: neither is a lock file.
  if (!fd) return errno == ELOOP || errno == EISDIR ? lock_failure(path, kNotAFile) : lock_failure(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return lock_failure(path, errno);
  if (!S_ISREG(info.st_mode)) return lock_failure(path, kNotAFile);
  // flock locks belong to the open file, so two threads of one process
  // exclude each other here as two processes do.
  const int kind = sharing == Sharing::shared ? LOCK_SH : LOCK_EX;
  while (::flock(fd.get(), wait ? kind : kind | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (!wait && errno == EWOULDBLOCK) return std::nullopt;
    // A file system without locks (some network and FUSE mounts) must not
    // cost the player every save: one instance alone there never needed it.
    if ((errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) && without == WithoutLocks::go_on) {
      log_line("files", fmt::format("couldn't lock {}: {}; going on without", path.string(),
                                    std::generic_category().message(errno)));
      break;
    }
    return lock_failure(path, errno);
  }
  return FileLock(std::move(fd));
}

UniqueFd FileLock::copy() const { return UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 3)); }

namespace {

// Everything is a read lock of the open folder on one byte, the one kind
// of lock a folder (open only for reading) takes, and the kind a folder's
// flock (a temporary folder's, platform/temporary_folder.h) never meets. A
// holder of the claim announces itself on its byte and then looks at the
// others: of two that come at once, at least one sees the other. Users hold
// byte 0 together; a change holds byte 1 and sees no user. What holders say
// follows, and a mark lies at its pid past every activity (pids stay below
// 2^22).
constexpr off_t kUsing = 0;
constexpr off_t kChanging = 1;
constexpr off_t kFirstActivity = 2;
constexpr off_t kFirstMark = off_t{1} << 20;

// A descriptor's locks and a command's name are a few lines at most.
constexpr std::uint64_t kProcTextBytes = 64 * 1024;

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct flock one_byte(short type, off_t at) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = at;
  range.l_len = 1;
  return range;
}

// 0, EWOULDBLOCK-like (EAGAIN/EACCES) or another errno.
int lock_byte(int fd, short type, off_t at) {
  auto range = one_byte(type, at);
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Whether an open of the file other than fd's holds a lock on byte at.
bool locked_by_another(int fd, off_t at) {
  auto range = one_byte(F_WRLCK, at);
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

bool no_locks_here(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::optional<pid_t> pid_named(const char* name) {
  pid_t pid = 0;
  const char* end = name + std::char_traits<char>::length(name);
  auto [rest, error] = std::from_chars(name, end, pid);
  if (error != std::errc() || rest != end || pid <= 0) return std::nullopt;
  return pid;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    const auto start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// The value of a "name:\tvalue" line of a descriptor's fdinfo.
std::optional<std::string_view> fdinfo_field(std::string_view text, std::string_view name) {
  for (std::size_t at = 0; at < text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    const auto line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
      const auto words = words_of(line.substr(name.size() + 1));
      if (words.size() == 1) return words.front();
    }
  }
  return std::nullopt;
}

// A folder as the system's lists of locks name the file a lock is on:
// "major:minor:inode", the device in hexadecimal as the file system's
// mount lists it, the inode in decimal.
using LockedFile = std::string;

// Which file a descriptor of this process is, in those words, read from the
// system's own tables (the descriptor's mount and inode, and the mount's
// device) rather than from the file: looking at the file itself waits on
// its file system, which a stuck network drive never answers.
std::optional<LockedFile> locked_file_of(int fd) {
  const auto info = read_file_bytes(fmt::format("/proc/self/fdinfo/{}", fd), kProcTextBytes);
  if (!info) return std::nullopt;
  const auto mount = fdinfo_field(*info, "mnt_id");
  if (!mount) return std::nullopt;
  // Kernels before 5.14 list no inode; this process's own folder, just
  // opened, tells it.
  std::string inode(fdinfo_field(*info, "ino").value_or(""));
  if (inode.empty()) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return std::nullopt;
    inode = std::to_string(own.st_ino);
  }
  // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
  // mount's id, its parent's, and the device its file system names.
  const auto mounts = read_file_bytes("/proc/self/mountinfo", std::uint64_t{16} << 20);
  if (!mounts) return std::nullopt;
  for (std::size_t at = 0; at < mounts->size();) {
    const auto end = std::min(mounts->find('\n', at), mounts->size());
    const auto words = words_of(std::string_view(*mounts).substr(at, end - at));
    at = end + 1;
    if (words.size() < 3 || words[0] != *mount) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(std::string(words[2]).c_str(), "%u:%u", &major, &minor) != 2) return std::nullopt;
    return fmt::format("{:02x}:{:02x}:{}", major, minor, inode);
  }
  return std::nullopt;
}

// Whether pid holds the claim on the folder: one of its descriptors holds a
// lock on one of the claim's own bytes of that very file, as the system
// lists each descriptor's locks ("lock:\t1: OFDLCK ADVISORY READ -1
// fe:00:1234 0 0": the file, then the range's start and end). Only the
// system's lists are read, never the file behind a descriptor, which may
// lie on a drive that no longer answers; a plain look into the folder
// holds no lock and is not listed.
bool holds_claim(pid_t pid, const LockedFile& folder) {
  const std::string fds = fmt::format("/proc/{}/fdinfo", pid);
  DIR* listing = ::opendir(fds.c_str());
  if (!listing) return false;  // gone, or not ours to look into
  bool found = false;
  for (const dirent* entry = ::readdir(listing); entry && !found; entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const auto info = read_file_bytes(fds + "/" + entry->d_name, kProcTextBytes);
    if (!info) continue;
    std::string_view text = *info;
    for (std::size_t at = 0; !found && at < text.size();) {
      const auto end = std::min(text.find('\n', at), text.size());
      const auto line = text.substr(at, end - at);
      at = end + 1;
      if (!line.starts_with("lock:")) continue;
      const auto words = words_of(line);
      // A lock waited for ("->") is nobody's yet.
      if (words.size() < 4 || std::find(words.begin(), words.end(), "OFDLCK") == words.end() ||
          std::find(words.begin(), words.end(), "->") != words.end())
        continue;
      const auto start = words[words.size() - 2];
      found = words[words.size() - 3] == folder && (start == "0" || start == "1");
    }
  }
  ::closedir(listing);
  return found;
}

std::string command_name(pid_t pid) {
  std::string name = read_file_bytes(fmt::format("/proc/{}/comm", pid), kProcTextBytes).value_or("");
  if (const auto end = name.find('\n'); end != std::string::npos) name.resize(end);
  return name;
}

}  // namespace

Result<FolderLock> FolderLock::open(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), kFolderOpenFlags));
  if (!fd) return fail(fmt::format("Couldn't lock {}: {}", path.string(), std::generic_category().message(errno)));
  return FolderLock(std::move(fd));
}

Result<bool> FolderLock::try_claim(Sharing sharing, unsigned activity) {
  // Said first: whoever is refused by this claim finds what it is for.
  say(activity);
  const off_t mine = sharing == Sharing::shared ? kUsing : kChanging;
  const int error = lock_byte(fd_.get(), F_RDLCK, mine);
  if (error != 0) {
    if (!no_locks_here(error))
      return fail(fmt::format("Couldn't lock the game folder: {}", std::generic_category().message(error)));
    log_line("files", fmt::format("couldn't lock a folder: {}; going on without", std::generic_category().message(error)));
    return true;
  }
  const bool excluded =
      locked_by_another(fd_.get(), kChanging) || (sharing == Sharing::exclusive && locked_by_another(fd_.get(), kUsing));
  if (!excluded) return true;
  lock_byte(fd_.get(), F_UNLCK, mine);
  saying_ = UniqueFd();
  return false;
}

void FolderLock::say(unsigned activity) {
  if (activity >= kActivities) return;
  // A new open of the same file, not a copy of this one's descriptor:
  // locks belong to the open, and this one is handed on.
  UniqueFd own(::open(fmt::format("/proc/self/fd/{}", fd_.get()).c_str(), kFolderOpenFlags));
  if (!own) return;
  if (lock_byte(own.get(), F_RDLCK, kFirstActivity + activity) == 0) saying_ = std::move(own);
}

std::vector<unsigned> FolderLock::said_elsewhere() const {
  std::vector<unsigned> said;
  for (unsigned activity = 0; activity < kActivities; ++activity)
    if (locked_by_another(fd_.get(), kFirstActivity + activity)) said.push_back(activity);
  return said;
}

bool FolderLock::marked(pid_t pid) const { return pid > 0 && locked_by_another(fd_.get(), kFirstMark + pid); }

void FolderLock::mark(int claim, pid_t pid) {
  if (claim >= 0 && pid > 0) lock_byte(claim, F_RDLCK, kFirstMark + pid);
}

std::vector<FolderHolder> FolderLock::holders() const {
  std::vector<FolderHolder> out;
  const auto file = locked_file_of(fd_.get());
  if (!file) return out;
  DIR* processes = ::opendir("/proc");
  if (!processes) return out;
  const pid_t self = ::getpid();
  const uid_t user = ::getuid();
  while (const dirent* entry = ::readdir(processes)) {
    const auto pid = pid_named(entry->d_name);
    if (!pid || *pid == self) continue;
    struct stat owner {};
    if (::stat(fmt::format("/proc/{}", *pid).c_str(), &owner) != 0 || owner.st_uid != user) continue;
    if (holds_claim(*pid, *file)) out.push_back(FolderHolder{.pid = *pid, .name = command_name(*pid)});
  }
  ::closedir(processes);
  std::sort(out.begin(), out.end(), [](const FolderHolder& a, const FolderHolder& b) { return a.pid < b.pid; });
  return out;
}

bool FolderLock::still_at(const std::filesystem::path& path) const {
  struct stat held {}, there {};
  return ::fstat(fd_.get(), &held) == 0 && ::stat(path.c_str(), &there) == 0 && same_inode(held, there);
}

UniqueFd FolderLock::copy() const { return UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 3)); }

}  // namespace launcher::platform
