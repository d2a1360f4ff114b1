#include "folders/unfinished_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/logged_failure.h"
#include "folders/folder_paths.h"
#include "folders/move_error.h"
#include "platform/digest.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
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

// A mark read beside a target: held open, and locked while it is looked at
// or cleared, so no move can start on it meanwhile.
struct FoundMark {
  fs::path path;
  platform::UniqueFd fd;
  fs::path names;                          // the game folder copied from
  std::optional<platform::FileLock> lock;  // none: a move that marked it still runs
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The mark beside the target when it is one a copy made: a plain file of
// one name, naming a folder by its absolute path. Anyone who may write
// beside the target can leave a file of that name, so it is read without
// following a link or waiting on a pipe, and a second name of another file
// (a hard link to a player's note) is never taken for it. Not locked yet.
std::optional<FoundMark> read_mark(const fs::path& target) {
  FoundMark found{.path = copy_mark(target), .fd = {}, .names = {}, .lock = {}};
  found.fd = platform::UniqueFd(::open(found.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!found.fd || ::fstat(found.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_size > PATH_MAX)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (::read(found.fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
  found.names = fs::path(text);
  if (text.find('\0') != std::string::npos || !found.names.is_absolute()) return std::nullopt;
  return found;
}

// The mark beside the target when it is one a copy of `from` made.
std::optional<FoundMark> find_mark(const fs::path& target, const fs::path& from) {
  auto found = read_mark(target);
  if (!found || !same_folder(found->names, from)) return std::nullopt;
  found->lock = platform::FileLock::try_lock_open(found->fd.get());
  return found;
}

// Only the file read as the mark: whatever took its name since is left alone.
void remove_mark(const FoundMark& mark) {
  struct stat held {}, now {};
  if (::fstat(mark.fd.get(), &held) == 0 && ::lstat(mark.path.c_str(), &now) == 0 && same_file(held, now))
    ::unlink(mark.path.c_str());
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

// How an entry of the target stands to the game folder's entry of its name,
// from best to worst: so a folder is as bad as the worst entry in it.
enum class Match {
  copy,     // the copy's own work, finished or cut short
  changed,  // a game file's name and kind, but no longer its bytes or link text
  foreign,  // a name or kind the game folder does not have: someone else's
};

// How the entry `name` of copy stands to source's entry of that name; a
// folder is the copy only when everything in it is, too. With clear, each
// entry found to be the copy is removed, and the rest is still walked.
Match copied_entries(const OpenFolder& copy, const OpenFolder& source, bool clear);

Match copied_entry(const OpenFolder& copy, const OpenFolder& source, const std::string& name, bool clear) {
  const EntryKind kind = copy.kind(name);
  if (kind == EntryKind::missing || kind != source.kind(name)) return Match::foreign;
  switch (kind) {
    case EntryKind::folder: {
      auto inner = copy.child_folder(name, false);
      auto original = source.child_folder(name, false);
      if (!inner || !original) return Match::foreign;
      // A read-only folder is copied with its mode; its entries go only
      // once the owner may write it again.
      if (clear) log_if_failed("game folder", inner->set_mode(0700));
      if (const Match inside = copied_entries(*inner, *original, clear); inside != Match::copy) return inside;
      if (clear) copy.remove_empty_folder(name);
      return !clear || copy.kind(name) == EntryKind::missing ? Match::copy : Match::foreign;
    }
    case EntryKind::link: {
      auto text = copy.link_target(name);
      if (!text) return Match::foreign;
      if (text != source.link_target(name)) return Match::changed;
      break;
    }
    case EntryKind::file: {
      auto copied = copy.open_file(name);
      auto original = source.open_file(name);
      if (!copied || !original) return Match::foreign;
      if (!copied_file(*copied, *original)) return Match::changed;
      break;
    }
    default:  // pipes, sockets and device nodes are made anew, holding nothing
      break;
  }
  if (!clear) return Match::copy;
  copy.remove(name);
  return copy.kind(name) == EntryKind::missing ? Match::copy : Match::foreign;
}

Match copied_entries(const OpenFolder& copy, const OpenFolder& source, bool clear) {
  auto names = copy.names();
  if (!names) return Match::foreign;
  Match all = Match::copy;
  for (const auto& name : *names) {
    all = std::max(all, copied_entry(copy, source, name, clear));
    if (all == Match::foreign && !clear) break;
  }
  return all;
}

// Walks the target folder against the game folder; the target itself is
// reached without following a link at its own name.
Match walk_copy(const fs::path& target, const fs::path& from, bool clear) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) return Match::foreign;  // a copy makes a real folder
  const fs::path folder = resolved_folder(target);
  auto parent = OpenFolder::open(folder.parent_path(), false);
  auto source = OpenFolder::open(from, false);
  if (!parent || !source) return Match::foreign;
  const std::string name = folder.filename().string();
  auto copy = parent->child_folder(name, false);
  if (!copy) return Match::foreign;
  // Only a read-only copy is opened up: a folder that proves not to be the
  // copy's keeps its mode.
  if (clear && (fs::symlink_status(folder, ec).permissions() & fs::perms::owner_all) != fs::perms::owner_all)
    log_if_failed("game folder", copy->set_mode(0700));
  if (const Match all = copied_entries(*copy, *source, clear); all != Match::copy || !clear) return all;
  parent->remove_empty_folder(name);
  return parent->kind(name) == EntryKind::missing ? Match::copy : Match::foreign;
}

}  // namespace

Result<CopyMark> CopyMark::make(const fs::path& target, const fs::path& from) {
  const fs::path mark = copy_mark(target);
  auto beside = OpenFolder::open(mark.parent_path(), false);
  if (!beside) return fail(move_error_text(beside.error().code(), mark.parent_path()));
  auto made = beside->create_new_file(mark.filename().string(), 0600);
  if (!made) {
    if (made.error().code() == std::errc::file_exists)
      return fail(fmt::format("{} is in the way: Hearthlode marks a copy of the game files under that name while it "
                              "runs. Move or rename that file, then try again.",
                              mark.string()));
    return fail(move_error_text(made.error().code(), target));
  }
  CopyMark ours(mark, std::move(*made));
  // Held until the mark goes: another move that finds it locked leaves the
  // copy alone. Where the file system keeps no locks, none is held.
  ours.lock_ = platform::FileLock::try_lock_open(ours.fd_.get());
  const std::string text = from.string();
  const ssize_t written = ::write(ours.fd_.get(), text.data(), text.size());
  // A mark that does not name the game folder would keep the copy from
  // ever being recognised as the launcher's; it goes with the object.
  if (written != static_cast<ssize_t>(text.size()))
    return fail(move_error_text({written < 0 ? errno : ENOSPC, std::generic_category()}, target));
  if (::fsync(ours.fd_.get()) != 0) return fail(move_error_text({errno, std::generic_category()}, target));
  return ours;
}

CopyMark::~CopyMark() {
  if (!fd_) return;
  // Only the file made here: whatever took its name since is left alone.
  struct stat mine {}, now {};
  if (::fstat(fd_.get(), &mine) == 0 && ::lstat(path_.c_str(), &now) == 0 && same_file(mine, now))
    ::unlink(path_.c_str());
}

LeftCopy left_copy(const fs::path& target, const fs::path& from) {
  auto mark = find_mark(target, from);
  if (!mark) return LeftCopy::none;
  if (!mark->lock) return LeftCopy::running;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return LeftCopy::unfinished;
  switch (walk_copy(target, from, false)) {
    case Match::copy:
      return LeftCopy::unfinished;
    case Match::changed:
      return LeftCopy::changed;
    case Match::foreign:
      break;
  }
  return LeftCopy::none;
}

bool clear_left_copy(const fs::path& target, const fs::path& from) {
  auto mark = find_mark(target, from);
  if (!mark || !mark->lock) return false;
  std::error_code ec;
  const bool there = fs::exists(fs::symlink_status(target, ec));
  if (there && (walk_copy(target, from, false) != Match::copy || walk_copy(target, from, true) != Match::copy))
    return false;
  remove_mark(*mark);
  return true;
}

bool clear_copy(const fs::path& target, const fs::path& from) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return true;
  return walk_copy(target, from, true) == Match::copy;
}

void finish_left_removal(const fs::path& game_folder) {
  auto mark = read_mark(game_folder);
  if (!mark) return;
  mark->lock = platform::FileLock::try_lock_open(mark->fd.get());
  if (!mark->lock) return;  // the move is still removing the old tree
  // The old folder's place as finish_move took it apart into parent and name.
  fs::path old = mark->names.lexically_normal();
  if (!old.has_filename()) old = old.parent_path();
  if (auto beside = OpenFolder::open(old.parent_path(), false)) {
    // Each temporary was locked before it took its name, so a fresh one is
    // as safe to judge by its lock as an old one.
    platform::remove_abandoned_temporaries(*beside, {.min_age = std::chrono::seconds(0),
                                                     .names = {old.filename().string()}});
  }
  remove_mark(*mark);
}

}  // namespace launcher::folders
