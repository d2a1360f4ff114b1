#include "platform/open_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/safe_path.h"

namespace launcher::platform {
namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

Failure describe(std::string_view action, const fs::path& path, int error) {
  return fail(fmt::format("Couldn't {} {}: {}", action, path.string(), system_text(error)));
}

// The names of a relative path; none when it holds anything but plain names.
std::optional<std::vector<std::string>> names_of(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& part : relative) {
    std::string name = part.string();
    if (name.empty()) continue;  // a trailing separator
    if (!is_plain_name(name)) return std::nullopt;
    names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// O_NOFOLLOW makes a link in the way fail (ELOOP, or ENOTDIR with
// O_DIRECTORY) instead of leading elsewhere.
int open_child_folder(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder name of parent, made first when create is set; made (when
// given) tells whether mkdirat made it. A name already there is opened like
// any other.
struct Reached {
  UniqueFd fd;
  std::string_view failed_action;  // with errno's value in error, when fd is empty
  int error = 0;
};
Reached make_and_open(int parent, const std::string& name, bool create, bool* made) {
  if (made) *made = false;
  if (create) {
    if (::mkdirat(parent, name.c_str(), 0755) == 0) {
      if (made) *made = true;
    } else if (errno != EEXIST) {
      return {UniqueFd(), "create the folder", errno};
    }
  }
  UniqueFd next(open_child_folder(parent, name));
  if (!next) return {UniqueFd(), "open the folder", errno};
  return {std::move(next)};
}

// A file of the folder open as `folder` (shown as `shown`) opened for
// writing, never through a link: `how` is O_TRUNC (made or emptied) or
// O_EXCL (made here and now).
Result<UniqueFd> create_in(int folder, const fs::path& shown, std::string_view name, int mode, int how) {
  const std::string own(name);
  if (!is_plain_name(own)) return describe("create", shown / own, EINVAL);
  UniqueFd fd(::openat(folder, own.c_str(), O_CREAT | how | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return describe("create", shown / own, errno);
  return fd;
}

}  // namespace

Result<OpenFolder> OpenFolder::open(const fs::path& path, bool create) {
  if (create) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return describe("create the folder", path, error.value());
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return describe("open the folder", path, errno);
  return OpenFolder(std::move(fd), path);
}

Result<OpenFolder> OpenFolder::open_beneath(const fs::path& root, const fs::path& path, bool create) {
  auto top = TRY(open(root, create));
  // lexically_relative answers "" for a path it cannot place below root, and
  // ".." parts for one beside it; folder() refuses the latter.
  const auto inside = path.lexically_relative(root);
  if (inside.empty())
    return fail(fmt::format("Couldn't open the folder {}: it leaves {}", path.string(), root.string()));
  if (inside == ".") return top;
  return top.folder(inside, create);
}

Result<OpenFolder> OpenFolder::linked_folder(std::string_view name) const {
  const std::string own(name);
  const fs::path shown = path_ / own;
  if (!is_plain_name(own)) return describe("open the folder", shown, EINVAL);
  UniqueFd fd(::openat(fd_.get(), own.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return describe("open the folder", shown, errno);
  return OpenFolder(std::move(fd), shown);
}

Result<OpenFolder> OpenFolder::folder(const fs::path& relative, bool create) const {
  auto names = names_of(relative);
  const fs::path shown = path_ / relative;
  if (!names) return fail(fmt::format("Couldn't open the folder {}: it leaves {}", shown.string(), path_.string()));
  UniqueFd current;
  int parent = fd_.get();
  for (const auto& name : *names) {
    auto next = make_and_open(parent, name, create, nullptr);
    if (!next.fd) return describe(next.failed_action, shown, next.error);
    current = std::move(next.fd);
    parent = current.get();
  }
  return OpenFolder(std::move(current), shown);
}

Result<OpenFolder> OpenFolder::child_folder(std::string_view name, bool create, bool* made,
                                            const fs::path* failed_as) const {
  const std::string own(name);
  const fs::path shown = path_ / own;
  const fs::path& named = failed_as ? *failed_as : shown;
  if (!is_plain_name(own))
    return fail(fmt::format("Couldn't open the folder {}: it leaves {}", named.string(), path_.string()));
  auto next = make_and_open(fd_.get(), own, create, made);
  if (!next.fd) return describe(next.failed_action, named, next.error);
  return OpenFolder(std::move(next.fd), shown);
}

EntryKind OpenFolder::kind(const fs::path& relative) const {
  auto names = names_of(relative);
  if (!names) return EntryKind::missing;
  const std::string last = names->back();
  names->pop_back();
  UniqueFd current;
  int parent = fd_.get();
  for (const auto& name : *names) {
    UniqueFd next(open_child_folder(parent, name));
    if (!next) return EntryKind::missing;
    current = std::move(next);
    parent = current.get();
  }
  struct stat st{};
  if (::fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

std::optional<std::vector<std::string>> OpenFolder::names() const {
  // A listing of its own: fdopendir takes over the descriptor it is given.
  const int listed = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return std::nullopt;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> listing(dir, ::closedir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::nullopt;
  return names;
}

Result<UniqueFd> OpenFolder::create_file(std::string_view name, int mode) const {
  return create_in(fd_.get(), path_, name, mode, O_WRONLY | O_TRUNC);
}

Result<UniqueFd> OpenFolder::create_new_file(std::string_view name, int mode) const {
  // Readable too: a file of one's own, made new, may be read back to be
  // rewritten in place (a bounded log moves its tail).
  return create_in(fd_.get(), path_, name, mode, O_RDWR | O_EXCL);
}

std::optional<UniqueFd> OpenFolder::open_file(std::string_view name) const {
  const std::string own(name);
  if (!is_plain_name(own)) return std::nullopt;
  // O_NONBLOCK: a pipe planted at the name must not hold the open.
  UniqueFd fd(::openat(fd_.get(), own.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fd;
}

Result<void> OpenFolder::rename(std::string_view from, std::string_view to) const {
  const std::string source(from), target(to);
  int error = is_plain_name(source) && is_plain_name(target) ? 0 : EINVAL;
  if (!error && ::renameat(fd_.get(), source.c_str(), fd_.get(), target.c_str()) != 0) error = errno;
  if (error)
    return fail(fmt::format("Couldn't move {} to {}: {}", (path_ / source).string(), (path_ / target).string(),
                            system_text(error)));
  return {};
}

Result<bool> OpenFolder::rename_if_free(std::string_view from, std::string_view to) const {
  const std::string source(from), target(to);
  int error = is_plain_name(source) && is_plain_name(target) ? 0 : EINVAL;
  if (!error && ::renameat2(fd_.get(), source.c_str(), fd_.get(), target.c_str(), RENAME_NOREPLACE) != 0) error = errno;
  if (error == EEXIST) return false;
  if (error)
    return fail(fmt::format("Couldn't move {} to {}: {}", (path_ / source).string(), (path_ / target).string(),
                            system_text(error)));
  return true;
}

void OpenFolder::remove(std::string_view name) const {
  const std::string own(name);
  if (is_plain_name(own)) ::unlinkat(fd_.get(), own.c_str(), 0);
}

void OpenFolder::remove_empty_folder(std::string_view name) const {
  const std::string own(name);
  if (is_plain_name(own)) ::unlinkat(fd_.get(), own.c_str(), AT_REMOVEDIR);
}

std::optional<std::string> OpenFolder::link_target(std::string_view name) const {
  const std::string own(name);
  if (!is_plain_name(own)) return std::nullopt;
  std::string target(4096, '\0');
  ssize_t n = ::readlinkat(fd_.get(), own.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

std::vector<std::string> OpenFolder::entry_names(const std::function<bool(std::string_view)>& wanted) const {
  std::vector<std::string> names;
  // A descriptor of its own: reading entries moves the position of the one
  // it was opened from.
  const int own = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return names;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && wanted(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

Result<void> OpenFolder::make_link(std::string_view name, const std::string& target) const {
  const std::string own(name);
  int error = is_plain_name(own) ? 0 : EINVAL;
  if (!error && ::symlinkat(target.c_str(), fd_.get(), own.c_str()) != 0) error = errno;
  if (error) return describe("make the link", path_ / own, error);
  return {};
}

Result<void> OpenFolder::set_mode(int mode) const {
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) return describe("set the mode of", path_, errno);
  return {};
}

}  // namespace launcher::platform
