#include "platform/copy_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace launcher::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// The last system error, met while reading the source entry at path.
CopyError read_error(const std::string& path) { return {last_error(), path}; }

bool kernel_copy_unsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EPERM;
}

// Moves the bytes inside the kernel where it can: copy_file_range shares
// extents on file systems that allow it, sendfile works across file systems,
// and plain reads and writes remain for anything else. Only a plain read
// tells which side failed; a kernel copy's error is taken as the target's.
CopyError copy_bytes(int in, const std::string& source, int out, std::uint64_t size) {
  enum class Way { range, sendfile, read_write } way = Way::range;
  std::uint64_t left = size;
  while (left > 0) {
    const bool first = left == size;
    std::size_t chunk = left > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(left);
    ssize_t n = -1;
    if (way == Way::range) {
      n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
      // Some file systems answer "nothing copied" instead of an error.
      if (first && (n == 0 || (n < 0 && kernel_copy_unsupported(errno)))) {
        way = Way::sendfile;
        continue;
      }
    } else if (way == Way::sendfile) {
      n = ::sendfile(out, in, nullptr, chunk);
      if (first && (n == 0 || (n < 0 && (errno == EINVAL || errno == ENOSYS)))) {
        way = Way::read_write;
        continue;
      }
    } else {
      char buffer[1 << 16];
      n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno != EINTR) return read_error(source);
      for (ssize_t written = 0; n > 0 && written < n;) {
        ssize_t w = ::write(out, buffer + written, static_cast<std::size_t>(n - written));
        if (w < 0) {
          if (errno == EINTR) continue;
          return last_error();
        }
        written += w;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;  // the file shrank while being copied
    left -= static_cast<std::uint64_t>(n);
  }
  return {};
}

std::error_code copy_times(int fd, const struct stat& st) {
  const timespec times[2] = {st.st_atim, st.st_mtim};
  return ::futimens(fd, times) == 0 ? std::error_code{} : last_error();
}

CopyError copy_file(const std::string& source, const std::string& target, std::uint64_t& bytes) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return read_error(source);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return read_error(source);
  // Owner-writable while filling; the source's mode comes once the bytes are in.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (out.get() < 0) return last_error();
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (auto failed = copy_bytes(in.get(), source, out.get(), size)) return failed;
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return last_error();
  if (auto ec = copy_times(out.get(), st)) return ec;
  if (auto ec = out.close()) return ec;
  bytes = size;
  return {};
}

CopyError copy_link(const std::string& source, const std::string& target) {
  std::string to(PATH_MAX, '\0');
  ssize_t n = ::readlink(source.c_str(), to.data(), to.size());
  if (n < 0) return read_error(source);
  to.resize(static_cast<std::size_t>(n));
  if (::symlink(to.c_str(), target.c_str()) != 0) return CopyError::unmade_link(last_error(), target);
  struct stat st;
  if (::lstat(source.c_str(), &st) == 0) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);  // cosmetic only
  }
  return {};
}

// Pipes, sockets and device nodes are made anew rather than read, which would
// block on a pipe or stream a device's contents.
CopyError copy_special(const std::string& source, const std::string& target) {
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) return read_error(source);
  if (::mknod(target.c_str(), st.st_mode, st.st_rdev) != 0) return last_error();
  return {};
}

struct Entry {
  std::string name;
  unsigned char type;
};

// Reads a folder's whole listing first, so no descriptor stays open while the
// copy descends: the depth of a tree is then not bounded by the open-file limit.
std::error_code list_folder(int fd, std::vector<Entry>& entries) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    auto ec = last_error();
    ::close(fd);
    return ec;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> listing(dir, ::closedir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) return errno != 0 ? last_error() : std::error_code{};
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    }
    entries.push_back({std::string(name), type});
  }
}

// The folder a copy makes at the top of its target, by device and inode.
struct TargetFolder {
  dev_t dev = 0;
  ino_t ino = 0;
  bool is(const std::string& path) const {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
  }
};

// The source is listed before its copy is made: a target inside the
// source (seen there through a link or a bind mount, which path text
// cannot always tell) must not be found in the listing and copied into
// itself. Deeper down the target may already be listed, so it is known by
// its device and inode and left out.
CopyError copy_folder(const std::string& source, const std::string& target, const CopyProgress& progress,
                      TargetFolder* made) {
  int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return read_error(source);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    auto failed = read_error(source);
    ::close(fd);
    return failed;
  }
  std::vector<Entry> entries;
  if (auto ec = list_folder(fd, entries)) return {ec, source};
  if (::mkdir(target.c_str(), S_IRWXU) != 0) return last_error();
  TargetFolder top;
  if (!made) {
    struct stat mine;
    if (::lstat(target.c_str(), &mine) != 0) return last_error();
    top = {mine.st_dev, mine.st_ino};
    made = &top;
  }

  for (const Entry& entry : entries) {
    std::string from = source + '/' + entry.name;
    std::string to = target + '/' + entry.name;
    std::uint64_t bytes = 0;
    CopyError failed;
    switch (entry.type) {
      case DT_DIR:
        if (!made->is(from)) failed = copy_folder(from, to, progress, made);
        break;
      case DT_REG: failed = copy_file(from, to, bytes); break;
      case DT_LNK: failed = copy_link(from, to); break;
      default: failed = copy_special(from, to); break;
    }
    if (failed) return failed;
    if (entry.type != DT_DIR && progress) progress(bytes);
  }
  if (::chmod(target.c_str(), st.st_mode & 07777) != 0) return last_error();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) return last_error();
  return {};
}

}  // namespace

CopyError copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                    const CopyProgress& progress) {
  return copy_folder(source.string(), target.string(), progress, nullptr);
}

std::error_code sync_file_system(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return last_error();
  // One flush of the whole file system rather than one per copied file: a
  // game folder holds thousands of small files, and each fsync waits for
  // the disk on its own.
  if (::syncfs(fd.get()) != 0 || ::fsync(fd.get()) != 0) return last_error();
  return {};
}

}  // namespace launcher::platform
