#include "folders/unfinished_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "folders/folder_paths.h"
#include "platform/digest.h"
#include "platform/open_folder.h"
#include "platform/unique_fd.h"

namespace launcher::folders {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::OpenFolder;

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

// The game folder the mark names, when it is a plain file that names one.
// Anyone who may write beside the target can leave a file of that name, so
// it is read without following a link or waiting on a pipe.
std::optional<fs::path> marked_source(const fs::path& target) {
  const fs::path mark = copy_mark(target);
  platform::UniqueFd fd(::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > PATH_MAX) return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (::read(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
  fs::path named(text);
  if (text.find('\0') != std::string::npos || !named.is_absolute()) return std::nullopt;
  return named;
}

// Reads until buffer is full or the file ends; -1 on an error.
ssize_t read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The copied file is the source's, finished or cut short: a finished one got
// the source's size and modification time from the copy; one cut short holds
// the first bytes of the source, which only reading both can show.
bool copied_file(const platform::UniqueFd& copy, const platform::UniqueFd& source) {
  struct stat c {}, s {};
  if (::fstat(copy.get(), &c) != 0 || ::fstat(source.get(), &s) != 0) return false;
  if (c.st_size == s.st_size && c.st_mtim.tv_sec == s.st_mtim.tv_sec && c.st_mtim.tv_nsec == s.st_mtim.tv_nsec)
    return true;
  if (c.st_size > s.st_size) return false;
  constexpr std::size_t kChunk = 1 << 16;
  std::string a(kChunk, '\0'), b(kChunk, '\0');
  for (;;) {
    const ssize_t n = read_fully(copy.get(), a.data(), kChunk);
    if (n < 0) return false;
    if (n == 0) return true;
    const ssize_t m = read_fully(source.get(), b.data(), static_cast<std::size_t>(n));
    if (m != n || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)) != 0) return false;
  }
}

// Whether the entry `name` of copy is the copy of source's entry of that
// name; a folder only when everything in it is, too. With clear, each entry
// found to be a copy is removed, and the rest is still walked.
bool copied_entries(const OpenFolder& copy, const OpenFolder& source, bool clear);

bool copied_entry(const OpenFolder& copy, const OpenFolder& source, const std::string& name, bool clear) {
  const EntryKind kind = copy.kind(name);
  if (kind == EntryKind::missing || kind != source.kind(name)) return false;
  switch (kind) {
    case EntryKind::folder: {
      auto inner = copy.child_folder(name, false);
      auto original = source.child_folder(name, false);
      if (!inner || !original) return false;
      // A read-only folder is copied with its mode; its entries go only
      // once the owner may write it again.
      if (clear) (void)inner->set_mode(0700);
      if (!copied_entries(*inner, *original, clear)) return false;
      if (clear) copy.remove_empty_folder(name);
      return !clear || copy.kind(name) == EntryKind::missing;
    }
    case EntryKind::link: {
      auto text = copy.link_target(name);
      if (!text || text != source.link_target(name)) return false;
      break;
    }
    case EntryKind::file: {
      auto copied = copy.open_file(name);
      auto original = source.open_file(name);
      if (!copied || !original || !copied_file(*copied, *original)) return false;
      break;
    }
    default:  // pipes, sockets and device nodes are made anew, holding nothing
      break;
  }
  if (!clear) return true;
  copy.remove(name);
  return copy.kind(name) == EntryKind::missing;
}

bool copied_entries(const OpenFolder& copy, const OpenFolder& source, bool clear) {
  auto names = copy.names();
  if (!names) return false;
  bool all = true;
  for (const auto& name : *names) {
    if (copied_entry(copy, source, name, clear)) continue;
    all = false;
    if (!clear) break;
  }
  return all;
}

// Walks the target folder against the game folder; the target itself is
// reached without following a link at its own name.
bool walk_copy(const fs::path& target, const fs::path& from, bool clear) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) return false;  // a copy makes a real folder
  const fs::path folder = resolved_folder(target);
  auto parent = OpenFolder::open(folder.parent_path(), false);
  auto source = OpenFolder::open(from, false);
  if (!parent || !source) return false;
  const std::string name = folder.filename().string();
  auto copy = parent->child_folder(name, false);
  if (!copy) return false;
  // Only a read-only copy is opened up: a folder that proves not to be the
  // copy's keeps its mode.
  if (clear && (fs::symlink_status(folder, ec).permissions() & fs::perms::owner_all) != fs::perms::owner_all)
    (void)copy->set_mode(0700);
  if (!copied_entries(*copy, *source, clear)) return false;
  if (!clear) return true;
  parent->remove_empty_folder(name);
  return parent->kind(name) == EntryKind::missing;
}

}  // namespace

std::error_code mark_copy(const fs::path& target, const fs::path& from) {
  // Never through a link, and never blocking on a pipe someone left there.
  const fs::path mark = copy_mark(target);
  platform::UniqueFd fd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return {errno, std::generic_category()};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::file_exists);
  const std::string text = from.string();
  std::error_code failed;
  const ssize_t written = ::write(fd.get(), text.data(), text.size());
  if (written != static_cast<ssize_t>(text.size()))
    failed = {written < 0 ? errno : ENOSPC, std::generic_category()};
  else if (::fsync(fd.get()) != 0)
    failed = {errno, std::generic_category()};
  // A mark that does not name the game folder would keep the copy from
  // ever being recognised as the launcher's.
  if (failed) ::unlink(mark.c_str());
  return failed;
}

bool has_copy_mark(const fs::path& target) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(copy_mark(target), ec));
}

bool is_unfinished_copy(const fs::path& target, const fs::path& from) {
  auto source = marked_source(target);
  return source && same_folder(*source, from) && walk_copy(target, from, false);
}

bool clear_copy(const fs::path& target, const fs::path& from) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return true;
  return walk_copy(target, from, true);
}

void finish_copy(const fs::path& target) { ::unlink(copy_mark(target).c_str()); }

}  // namespace launcher::folders
