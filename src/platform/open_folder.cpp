#include "platform/open_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/safe_path.h"
#include "platform/entry_text.h"
#include "platform/no_replace_move.h"

namespace launcher::platform {
namespace fs = std::filesystem;

namespace {

Failure failure_at(std::string_view action, const fs::path& path, int error) {
  const std::error_code code(error, std::generic_category());
  return fail(Error(fmt::format("Couldn't {} {}: {}", action, path.string(), code.message()), code));
}

// A name that is no single name of this folder (empty, "..", a path): the
// refusal carries its own code, so no caller reads whatever errno last held.
Failure refused_name(const fs::path& path, const fs::path& root) {
  return fail(Error(leaves_folder(path, root), std::make_error_code(std::errc::invalid_argument)));
}

Failure move_failure(const fs::path& from, const fs::path& to, int error) {
  const std::error_code code(error, std::generic_category());
  return fail(Error(fmt::format("Couldn't move {} to {}: {}", from.string(), to.string(), code.message()), code));
}

// O_NOFOLLOW makes a link in the way fail (ELOOP, or ENOTDIR with
// O_DIRECTORY) instead of leading elsewhere.
int open_child_folder(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder name of parent, made first when create is set; made (when
// given) tells whether mkdirat made it. A name already there is opened like
// any other.
struct Reached {
  UniqueFd fd;
  std::string_view failed_action;  // with errno's value in error, when fd is empty
  int error = 0;
};
Reached make_and_open(int parent, const char* name, bool create, bool* made) {
  if (made) *made = false;
  if (create) {
    if (::mkdirat(parent, name, 0755) == 0) {
      if (made) *made = true;
    } else if (errno != EEXIST) {
      return {UniqueFd(), "create the folder", errno};
    }
  }
  UniqueFd next(open_child_folder(parent, name));
  if (!next) return {UniqueFd(), "open the folder", errno};
  return {std::move(next)};
}

// The folder the names reach down from parent, one after another, each made
// first when create is set and counted in made (when given) when this walk
// made it; shown names the folder in a failure.
Result<UniqueFd> walk_down(int parent, const std::vector<std::string_view>& names, bool create, std::size_t* made,
                           const fs::path& shown) {
  UniqueFd current;
  for (const auto name : names) {
    bool made_here = false;
    const EntryText own(name);
    if (own.refusal()) return failure_at("open the folder", shown, own.refusal());
    auto next = make_and_open(parent, own.c_str(), create, &made_here);
    // Counted before a failure is answered: a folder made and then swapped
    // for something else is still the caller's to take back.
    if (made && made_here) ++*made;
    if (!next.fd) return failure_at(next.failed_action, shown, next.error);
    current = std::move(next.fd);
    parent = current.get();
  }
  return current;
}

// A file of the folder open as `folder` (shown as `shown`) made for
// writing, never through a link: `how` adds to O_CREAT.
Result<UniqueFd> create_in(int folder, const fs::path& shown, std::string_view name, int mode, int how) {
  const EntryText own(name);
  if (own.refusal()) return failure_at("create", shown / name, own.refusal());
  UniqueFd fd(::openat(folder, own.c_str(), O_CREAT | how | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return failure_at("create", shown / name, errno);
  return fd;
}

// The names in a folder but "." and "..", only those `wanted` takes when
// it is given, and the errno of a listing that failed or stopped short (0
// once it was read to its end).
struct Listing {
  std::vector<std::string> names;
  int error = 0;
};

Listing list_names(int folder, const std::function<bool(std::string_view)>& wanted = {}) {
  Listing listing;
  // A descriptor of its own: fdopendir takes over the one it is given, and
  // reading entries moves its position.
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
  if (!dir) {
    listing.error = errno;
    if (own >= 0) ::close(own);
    return listing;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> open_listing(dir, ::closedir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && (!wanted || wanted(name))) listing.names.emplace_back(name);
  }
  listing.error = errno;
  return listing;
}

}  // namespace

Result<OpenFolder> OpenFolder::open(const fs::path& path, bool create, bool* made) {
  if (made) *made = false;
  if (create) {
    std::error_code error;
    const bool new_folder = fs::create_directories(path, error);
    if (made) *made = new_folder;
    if (error) return failure_at("create the folder", path, error.value());
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return failure_at("open the folder", path, errno);
  return OpenFolder(std::move(fd), path);
}

Result<OpenFolder> OpenFolder::open_beneath(const fs::path& root, const fs::path& path, bool create,
                                            std::size_t* made) {
  if (made) *made = 0;
  const auto names = names_beneath(root, path);
  if (!names) return refused_name(path, root);
  auto top = TRY(open(root, create));
  if (names->empty()) return top;
  auto fd = TRY(walk_down(top.fd_.get(), *names, create, made, path));
  return OpenFolder(std::move(fd), path);
}

Result<OpenFolder> OpenFolder::linked_folder(std::string_view name) const {
  const EntryText own(name);
  const fs::path shown = path_ / name;
  if (own.refusal()) return failure_at("open the folder", shown, own.refusal());
  UniqueFd fd(::openat(fd_.get(), own.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return failure_at("open the folder", shown, errno);
  return OpenFolder(std::move(fd), shown);
}

Result<OpenFolder> OpenFolder::folder(const fs::path& relative, bool create, std::size_t* made) const {
  if (made) *made = 0;
  const fs::path shown = path_ / relative;
  const auto names = names_beneath(relative.native());
  if (!names) return refused_name(shown, path_);
  auto fd = TRY(walk_down(fd_.get(), *names, create, made, shown));
  return OpenFolder(std::move(fd), shown);
}

Result<OpenFolder> OpenFolder::child_folder(std::string_view name, bool create) const {
  const EntryText own(name);
  const fs::path shown = path_ / name;
  if (own.refusal() == EINVAL) return refused_name(shown, path_);
  if (own.refusal()) return failure_at("open the folder", shown, own.refusal());
  auto next = make_and_open(fd_.get(), own.c_str(), create, nullptr);
  if (!next.fd) return failure_at(next.failed_action, shown, next.error);
  return OpenFolder(std::move(next.fd), shown);
}

namespace {

EntryKind kind_in(int folder, std::string_view name) {
  const EntryText own(name);
  struct stat st{};
  if (own.refusal() || ::fstatat(folder, own.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

}  // namespace

EntryKind OpenFolder::kind(const fs::path& relative) const {
  auto names = names_beneath(relative.native());
  if (!names) return EntryKind::missing;
  const auto last = names->back();
  names->pop_back();
  UniqueFd current;
  int parent = fd_.get();
  for (const auto name : *names) {
    const EntryText own(name);
    if (own.refusal()) return EntryKind::missing;
    UniqueFd next(open_child_folder(parent, own.c_str()));
    if (!next) return EntryKind::missing;
    current = std::move(next);
    parent = current.get();
  }
  return kind_in(parent, last);
}

EntryKind OpenFolder::entry_kind(std::string_view name) const { return kind_in(fd_.get(), name); }

std::optional<std::vector<std::string>> OpenFolder::names() const {
  auto listing = list_names(fd_.get());
  if (listing.error != 0) return std::nullopt;
  return std::move(listing.names);
}

Result<UniqueFd> OpenFolder::create_new_file(std::string_view name, int mode) const {
  // Readable too: a file of one's own, made new, may be read back to be
  // rewritten in place (a bounded log moves its tail).
  return create_in(fd_.get(), path_, name, mode, O_RDWR | O_EXCL);
}

std::optional<UniqueFd> OpenFolder::open_file(std::string_view name) const {
  const EntryText own(name);
  if (own.refusal()) return std::nullopt;
  // O_NONBLOCK: a pipe planted at the name must not hold the open.
  UniqueFd fd(::openat(fd_.get(), own.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fd;
}

Result<void> OpenFolder::rename(std::string_view from, std::string_view to) const {
  const EntryText source(from), target(to);
  int error = source.refusal() ? source.refusal() : target.refusal();
  if (!error && ::renameat(fd_.get(), source.c_str(), fd_.get(), target.c_str()) != 0) error = errno;
  if (error) return move_failure(path_ / from, path_ / to, error);
  return {};
}

Result<bool> OpenFolder::rename_if_free(std::string_view from, std::string_view to) const {
  const EntryText source(from), target(to);
  int error = source.refusal() ? source.refusal() : target.refusal();
  if (!error) error = move_no_replace(fd_.get(), source.c_str(), fd_.get(), target.c_str());
  if (error == EEXIST) return false;
  if (error) return move_failure(path_ / from, path_ / to, error);
  return true;
}

Result<bool> OpenFolder::move_into(std::string_view name, const OpenFolder& into) const {
  const EntryText own(name);
  int error = own.refusal();
  if (!error) error = move_no_replace(fd_.get(), own.c_str(), into.fd_.get(), own.c_str());
  if (error == EEXIST) return false;
  if (error) return move_failure(path_ / name, into.path_ / name, error);
  return true;
}

void OpenFolder::remove(std::string_view name) const {
  const EntryText own(name);
  if (!own.refusal()) ::unlinkat(fd_.get(), own.c_str(), 0);
}

void OpenFolder::remove_empty_folder(std::string_view name) const {
  const EntryText own(name);
  if (!own.refusal()) ::unlinkat(fd_.get(), own.c_str(), AT_REMOVEDIR);
}

std::optional<std::string> OpenFolder::link_target(std::string_view name) const {
  const EntryText own(name);
  if (own.refusal()) return std::nullopt;
  std::string target(4096, '\0');
  ssize_t n = ::readlinkat(fd_.get(), own.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

std::vector<std::string> OpenFolder::entry_names(const std::function<bool(std::string_view)>& wanted) const {
  return list_names(fd_.get(), wanted).names;
}

Result<void> OpenFolder::make_link(std::string_view name, const std::string& target) const {
  const EntryText own(name);
  int error = own.refusal();
  if (!error && ::symlinkat(target.c_str(), fd_.get(), own.c_str()) != 0) error = errno;
  if (error) return failure_at("make the link", path_ / name, error);
  return {};
}

Result<void> OpenFolder::set_mode(int mode) const {
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) return failure_at("set the mode of", path_, errno);
  return {};
}

std::optional<OpenFolder::Status> OpenFolder::status() const {
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
  return Status{st.st_uid, st.st_mode, st.st_mtime};
}

bool OpenFolder::is_at(const fs::path& root, const fs::path& path) const {
  auto there = open_beneath(root, path, false);
  struct stat held{}, reached{};
  return there && ::fstat(fd_.get(), &held) == 0 && ::fstat(there->fd_.get(), &reached) == 0 &&
         held.st_dev == reached.st_dev && held.st_ino == reached.st_ino;
}

namespace {

// Where the system has the open folder fd now, into out; its length, or -1
// when it cannot say (no /proc, a path past out's room).
ssize_t where_open(int fd, std::span<char> out) {
  char link[32] = "/proc/self/fd/";
  const auto end = std::to_chars(link + 14, link + sizeof link - 1, fd).ptr;
  *end = '\0';
  const ssize_t n = ::readlink(link, out.data(), out.size());
  return n > 0 && static_cast<std::size_t>(n) < out.size() ? n : -1;
}

}  // namespace

void OpenFolder::note_where() {
  std::array<char, PATH_MAX> where;
  const ssize_t n = where_open(fd_.get(), where);
  where_.assign(where.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool OpenFolder::still_where_noted() const {
  if (where_.empty()) return false;
  std::array<char, PATH_MAX> where;
  const ssize_t n = where_open(fd_.get(), where);
  return n > 0 && std::string_view(where.data(), static_cast<std::size_t>(n)) == where_;
}

void OpenFolder::sync() const { ::fsync(fd_.get()); }

std::optional<FileLock> OpenFolder::try_lock() const { return FileLock::try_lock_open(fd_.get()); }

namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

void note(std::error_code& first, std::error_code error) {
  if (error && !first) first = error;
}

// Every entry, each by what it is; every folder walked alike and removed.
class WholeTree final : public RemovalChoice {
 public:
  std::optional<Listed> listed(Place) const override { return std::nullopt; }
  bool removes_folder(Place) const override { return true; }
};

void walk(int folder, const RemovalChoice& choice, RemovalChoice::Place place, std::error_code& first);

// The folder `name` of parent, walked as place and then removed when choice
// says so. One swapped for anything else meanwhile is not entered: whole is
// set when the caller takes it whatever it is, and then it goes as a file.
void remove_folder(int parent, const char* name, const RemovalChoice& choice, RemovalChoice::Place place,
                   bool whole, std::error_code& first) {
  UniqueFd inner(open_child_folder(parent, name));
  struct stat st{};
  // One its owner may not read is opened up first (never through a link).
  if (!inner && errno == EACCES && choice.removes_folder(place) &&
      ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
    inner = UniqueFd(open_child_folder(parent, name));
  if (!inner) {
    if (errno == ENOENT) return;
    if (whole && (errno == ENOTDIR || errno == ELOOP)) {
      if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) note(first, errno_code());
      return;
    }
    note(first, errno_code());
    return;
  }
  // Without write and search permission its entries could not go.
  if (choice.removes_folder(place) && ::fstat(inner.get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
    ::fchmod(inner.get(), (st.st_mode & 07777) | S_IRWXU);
  walk(inner.get(), choice, place, first);
  inner = UniqueFd();
  if (!choice.removes_folder(place)) return;
  if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return;
  // A folder choice left something in is no failure of the removal's own.
  if (whole || (errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR)) note(first, errno_code());
}

// One entry of parent taken whatever it is.
void remove_entry(int parent, const char* name, const RemovalChoice& choice, RemovalChoice::Place place,
                  std::error_code& first) {
  struct stat st{};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) note(first, errno_code());
    return;
  }
  if (S_ISDIR(st.st_mode)) return remove_folder(parent, name, choice, place, true, first);
  if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) note(first, errno_code());
}

void walk(int folder, const RemovalChoice& choice, RemovalChoice::Place place, std::error_code& first) {
  auto listed = choice.listed(place);
  if (listed) {
    for (const auto& file : listed->files) {
      const EntryText own(file);
      if (!own.refusal() && ::unlinkat(folder, own.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR)
        note(first, errno_code());
    }
    for (const auto& [name, inner] : listed->folders) {
      const EntryText own(name);
      if (!own.refusal()) remove_folder(folder, own.c_str(), choice, inner, false, first);
    }
    return;
  }
  // Read to the end before anything goes: removing while reading may skip
  // entries.
  const auto listing = list_names(folder);
  if (listing.error != 0) note(first, {listing.error, std::generic_category()});
  // Names the folder itself gave, each a single name already.
  for (const auto& name : listing.names) remove_entry(folder, name.c_str(), choice, place, first);
}

}  // namespace

Result<void> OpenFolder::remove_tree(std::string_view name) const {
  const EntryText own(name);
  if (own.refusal()) return failure_at("remove", path_ / name, own.refusal());
  std::error_code first;
  remove_entry(fd_.get(), own.c_str(), WholeTree(), 0, first);
  if (first) return failure_at("remove", path_ / name, first.value());
  return {};
}

Result<void> OpenFolder::remove_within(const RemovalChoice& choice, RemovalChoice::Place place) const {
  std::error_code first;
  walk(fd_.get(), choice, place, first);
  if (first) return failure_at("remove files from", path_, first.value());
  return {};
}

}  // namespace launcher::platform
