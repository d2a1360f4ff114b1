#include "folders/unfinished_copy.h"

#include "core/logged_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "folders/data_folder.h"
#include "folders/folder_paths.h"
#include "folders/move_error.h"
#include "platform/digest.h"
#include "platform/open_folder.h"
#include "platform/path_changes.h"
#include "platform/random.h"
#include "platform/temporary_name.h"
#include "platform/unique_fd.h"
#include "records/record_file.h"

namespace launcher::folders {

struct MoveRecord {
  std::string from;
  std::string to;
  std::string hidden;
  std::string stage;
  // The drives on_drive() asks after; 0, none known, in a record that lacks
  // them: only the move's marks then tell anything.
  std::uint64_t from_device = 0;
  std::uint64_t to_device = 0;
};

}  // namespace launcher::folders

template <>
inline constexpr auto launcher::records::describe<launcher::folders::MoveRecord> =
    launcher::records::record<launcher::folders::MoveRecord>(
        "MoveRecord", launcher::records::required("from", &launcher::folders::MoveRecord::from),
        launcher::records::required("to", &launcher::folders::MoveRecord::to),
        launcher::records::required("hidden", &launcher::folders::MoveRecord::hidden),
        launcher::records::required("stage", &launcher::folders::MoveRecord::stage),
        launcher::records::member("fromDevice", &launcher::folders::MoveRecord::from_device),
        launcher::records::member("toDevice", &launcher::folders::MoveRecord::to_device));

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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The mark's file, when a plain file of one name is there: anyone who may
// write beside the target can leave a file of that name, so it is opened
// without following a link or waiting on a pipe, and a second name of
// another file (a hard link to a player's note) is never taken for it.
platform::UniqueFd open_mark(const fs::path& mark) {
  platform::UniqueFd fd(::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return {};
  return fd;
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

Result<CopyMark> CopyMark::make(const fs::path& target, const std::string& move_id) {
  const fs::path mark = copy_mark(target);
  auto beside = OpenFolder::open(mark.parent_path(), false);
  if (!beside) return fail(move_error_text(beside.error().code(), mark.parent_path()));
  auto made = beside->create_new_file(mark.filename().string(), 0600);
  if (!made) {
    if (made.error().code() == std::errc::file_exists && copy_running(target)) return fail(copy_running_text(target));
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
  const ssize_t written = ::write(ours.fd_.get(), move_id.data(), move_id.size());
  // A mark without its move's id could never be told from a player's file
  // and cleared; it goes with the object.
  if (written != static_cast<ssize_t>(move_id.size()))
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

bool copy_running(const fs::path& target) {
  const auto fd = open_mark(copy_mark(target));
  return fd && !platform::FileLock::try_lock_open(fd.get());
}

namespace {

// Whether the open mark holds move_id and nothing else.
bool holds_id(const platform::UniqueFd& fd, const std::string& move_id) {
  std::string text(move_id.size() + 1, '\0');
  const ssize_t n = ::pread(fd.get(), text.data(), text.size(), 0);
  return !move_id.empty() && n == static_cast<ssize_t>(move_id.size()) && text.substr(0, move_id.size()) == move_id;
}

}  // namespace

bool copy_marked(const fs::path& target, const std::string& move_id) {
  const auto fd = open_mark(copy_mark(target));
  return fd && holds_id(fd, move_id);
}

void remove_left_mark(const fs::path& target, const std::string& move_id) {
  const fs::path mark = copy_mark(target);
  const auto fd = open_mark(mark);
  if (!fd) return;
  // Held until the mark is gone: a move that begins meanwhile finds it held
  // and leaves it be, and one that finds it gone makes its own.
  const auto held_mark = platform::FileLock::try_lock_open(fd.get());
  struct stat size {};
  // An empty one is what a kill before its id was written leaves: it holds nothing.
  const bool empty = ::fstat(fd.get(), &size) == 0 && size.st_size == 0;
  if (!held_mark || !(empty || holds_id(fd, move_id))) return;
  struct stat held {}, now {};
  if (::fstat(fd.get(), &held) == 0 && ::lstat(mark.c_str(), &now) == 0 && same_file(held, now)) ::unlink(mark.c_str());
}

bool clear_copy(const fs::path& target, const fs::path& from) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return true;
  return walk_copy(target, from, true) == Match::copy;
}

namespace {

constexpr std::string_view kMoveRecordsFolder = "moves";
constexpr std::string_view kMoveRecordEnd = ".json";
constexpr std::string_view kMoveLockEnd = ".lock";

constexpr std::pair<MoveStage, std::string_view> kMoveStages[] = {
    {MoveStage::copying, "copying"}, {MoveStage::recording, "recording"}, {MoveStage::recorded, "recorded"}};

std::string move_stage_text(MoveStage stage) {
  for (const auto& [known, text] : kMoveStages)
    if (known == stage) return std::string(text);
  return "copying";
}

std::optional<MoveStage> move_stage_of(std::string_view text) {
  for (const auto& [known, known_text] : kMoveStages)
    if (known_text == text) return known;
  return std::nullopt;
}

// The drive of the folder at path, or else of the folder around it.
std::optional<dev_t> drive_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && ::stat(path.parent_path().c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The moves' records lie in the launcher root, which every start of this
// launcher reads, whatever data profile it runs. Made by the first move
// that needs it.
Result<fs::path> move_records_folder(bool create) {
  const auto root = TRY(launcher_data_root());
  const fs::path folder = root / kMoveRecordsFolder;
  TRY(OpenFolder::open(folder, create));
  return folder;
}

fs::path move_record_lock(fs::path record) { return record.replace_extension(kMoveLockEnd); }

// The folder's own name, as a rename takes its path apart.
std::string moved_folder_name(const fs::path& folder) {
  fs::path own = folder.lexically_normal();
  if (!own.has_filename()) own = own.parent_path();
  return own.filename().string();
}

}  // namespace

Result<MoveInProgress> MoveInProgress::begin(const fs::path& from, const fs::path& to) {
  const fs::path folder = TRY(move_records_folder(true));
  const std::string id = platform::hex_lower(platform::random_bytes(16));
  const fs::path record = folder / (id + std::string(kMoveRecordEnd));
  // Locked before the record is there, so no start ever sees it unheld.
  auto locked = TRY(platform::FileLock::try_acquire(move_record_lock(record), platform::FileLock::WithoutLocks::fail));
  if (!locked) return fail(fmt::format("Couldn't lock {}", move_record_lock(record).string()));
  MoveInProgress move(record, id, platform::temporary_name(moved_folder_name(from)), std::move(*locked));
  TRY(records::write_record_file(record, MoveRecord{.from = from.string(),
                                                    .to = to.string(),
                                                    .hidden = move.hidden_,
                                                    .stage = move_stage_text(MoveStage::copying),
                                                    .from_device = drive_of(from).value_or(0),
                                                    .to_device = drive_of(to.parent_path()).value_or(0)}));
  return move;
}

Result<void> MoveInProgress::set_stage(MoveStage stage) {
  auto record = records::read_record_file<MoveRecord>(record_);
  if (!record) return fail(fmt::format("Couldn't read {}", record_.string()));
  record->stage = move_stage_text(stage);
  return records::write_record_file(record_, *record);
}

void MoveInProgress::end() {
  log_if_failed("game folder", platform::remove_file(record_));
  // Removed while held: a record is always written after its lock is
  // taken, so a lock file without a record is nobody's.
  log_if_failed("game folder", platform::remove_file(move_record_lock(record_)));
}

namespace {

// A move's id, as begin() draws it.
bool is_move_id(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// What a kill while a record was written left: the writer's temporary file
// and, when the kill came before the record's first write, the lock file
// without its record. Only names this launcher's own record writer makes,
// for an id whose lock no writer holds: every write of a record is made
// under its lock.
void sweep_record_writes(const fs::path& folder) {
  auto open = OpenFolder::open(folder, false);
  if (!open) return;
  const auto locks = open->entry_names([](std::string_view name) {
    return name.ends_with(kMoveLockEnd) && is_move_id(name.substr(0, name.size() - kMoveLockEnd.size()));
  });
  for (const auto& lock_name : locks) {
    const std::string id = lock_name.substr(0, lock_name.size() - kMoveLockEnd.size());
    const fs::path record = folder / (id + std::string(kMoveRecordEnd));
    auto lock = platform::FileLock::try_acquire(folder / lock_name, platform::FileLock::WithoutLocks::fail);
    if (!lock || !*lock) continue;  // its move still runs
    const std::string names[] = {record.filename().string()};
    platform::remove_abandoned_temporaries(*open, {.min_age = std::chrono::seconds(0), .names = names});
    // Removed while held, as end() does.
    if (open->entry_kind(record.filename().string()) == EntryKind::missing) open->remove(lock_name);
  }
}

}  // namespace

std::vector<LeftMove> left_moves() {
  std::vector<LeftMove> left;
  const auto folder = move_records_folder(false);
  if (!folder) return left;
  sweep_record_writes(*folder);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*folder, ec)) {
    const fs::path record = entry.path();
    if (record.extension() != kMoveRecordEnd || !entry.is_regular_file(ec)) continue;
    if (!is_move_id(record.stem().string())) continue;
    auto lock = platform::FileLock::try_acquire(move_record_lock(record), platform::FileLock::WithoutLocks::fail);
    if (!lock || !*lock) continue;  // its move still runs
    auto read = records::read_record_file<MoveRecord>(record);
    if (!read) continue;
    const auto stage = move_stage_of(read->stage);
    if (!stage || !fs::path(read->from).is_absolute() || !fs::path(read->to).is_absolute()) continue;
    if (!platform::is_temporary_name_of(read->hidden, moved_folder_name(read->from))) continue;
    left.push_back(LeftMove{.from = read->from,
                            .to = read->to,
                            .hidden = read->hidden,
                            .stage = *stage,
                            .id = record.stem().string(),
                            .record = record,
                            .lock = std::move(**lock),
                            .from_device = static_cast<dev_t>(read->from_device),
                            .to_device = static_cast<dev_t>(read->to_device)});
  }
  return left;
}

bool on_drive(const fs::path& path, dev_t device) { return drive_of(path) == device; }

bool recorded_move_to(const fs::path& to) {
  const auto folder = move_records_folder(false);
  if (!folder) return false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*folder, ec)) {
    if (entry.path().extension() != kMoveRecordEnd) continue;
    auto read = records::read_record_file<MoveRecord>(entry.path());
    if (read && same_folder(read->to, to)) return true;
  }
  return false;
}

void forget_move(LeftMove& move) {
  log_if_failed("game folder", platform::remove_file(move.record));
  log_if_failed("game folder", platform::remove_file(move_record_lock(move.record)));
}

}  // namespace launcher::folders
