// Record files: one JSON record per file, written pretty.
//
// A missing, unreadable or broken file reads as absent, silently; so does
// anything that is not a regular file (a pipe there never blocks a reader).
// Writes go to a temporary file in the same folder that is then renamed over
// the path itself, so a crash leaves the old file or the new one, never a
// torn one, and a link there is replaced rather than written through.
// Before a regular file that does not read as the record is overwritten, it
// is moved aside to NAME.bad, the copies kept before it moving on to
// NAME.bad.1 and NAME.bad.2: one broken entry must not silently cost the
// player a whole list, nor a second breakage the first one's copy. A file
// that cannot be read at all (another owner's, one past the size cap, a disk
// error) counts as broken too: it may hold everything the player had, and it
// is never replaced unless it could be moved aside first.
//
// A record that holds a collection (packs, launched profiles, placed mods)
// is changed with update_record_file, never written from memory: with a
// named data profile any number of instances share one data folder, and a
// list one of them read before the other saved would drop the other's entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/file_info.h"
#include "platform/file_lock.h"
#include "platform/whole_file.h"
#include "records/record.h"

namespace launcher::records {

using platform::read_file_bytes;

// The broken copies kept of one file: NAME.bad and NAME.bad.1 up to this less one.
inline constexpr int kKeptBrokenCopies = 3;

struct RecordFileOptions {
  // Files longer than this read as absent, and are kept aside before a write.
  std::uint64_t max_bytes = platform::kMaxWholeFileBytes;
  // The file's folder is narrowed to its owner before the write (records
  // that hold a secret).
  bool private_folder = false;
};

// Moves a regular file at path aside to NAME.bad when it cannot be read
// within max_bytes or reads_as_record refuses its bytes; a file whose bytes
// NAME.bad already holds is left for the write to replace. Fails, naming
// the file, when a file that cannot be read could not be moved: the caller
// must then not write over it.
Result<void> keep_if_broken(const std::filesystem::path& path, std::uint64_t max_bytes,
                            const std::function<bool(std::string_view)>& reads_as_record);

template <class T>
std::optional<T> read_record_file(const std::filesystem::path& path,
                                  std::uint64_t max_bytes = platform::kMaxWholeFileBytes) {
  auto bytes = read_file_bytes(path, max_bytes);
  if (!bytes) return std::nullopt;
  auto read = parse<T>(*bytes);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Fails with a sentence that names the file and gives the system's text.
template <class T>
Result<void> write_record_file(const std::filesystem::path& path, const T& value, RecordFileOptions options = {}) {
  TRY(keep_if_broken(path, options.max_bytes, [](std::string_view bytes) { return parse<T>(bytes).has_value(); }));
  const std::string text = to_pretty(value);
  if (options.private_folder) return platform::write_private_file(path, text);
  return platform::write_file_atomic(path, text);
}

// The lock file beside a record file: NAME.lock. It is left in place.
std::filesystem::path lock_file_path(const std::filesystem::path& path);

template <class T>
struct StampedRecord {
  T value;
  // The file that holds value, as it was while the lock was held; none when
  // there is no file.
  std::optional<platform::FileStamp> stamp;
};

// Changes the record at path as one step among every running instance's:
// under an exclusive lock on NAME.lock, reads the file afresh (missing or
// unreadable: T{}), lets change edit that and, when change answers true,
// writes it back as write_record_file does. Answers the record as the file
// now holds it. A failed change or write leaves the file as it was; the
// caller's own copy of the record is only ever replaced by the answer.
namespace detail {
// The step of update_record_file once the lock is held.
template <class T>
Result<StampedRecord<T>> change_locked_record(const std::filesystem::path& path,
                                              const std::function<Result<bool>(T&)>& change,
                                              const RecordFileOptions& options) {
  StampedRecord<T> record{read_record_file<T>(path, options.max_bytes).value_or(T{}), std::nullopt};
  const bool changed = TRY(change(record.value));
  if (changed) TRY(write_record_file(path, record.value, options));
  record.stamp = platform::file_stamp(path);
  return record;
}
}  // namespace detail

template <class T>
Result<StampedRecord<T>> update_record_file(const std::filesystem::path& path,
                                            const std::function<Result<bool>(T&)>& change,
                                            RecordFileOptions options = {}) {
  const auto lock = TRY(platform::FileLock::acquire(lock_file_path(path)));
  return detail::change_locked_record(path, change, options);
}

// The same for a caller that has no use for the record afterwards.
template <class T>
Result<void> change_record_file(const std::filesystem::path& path, const std::function<Result<bool>(T&)>& change,
                                RecordFileOptions options = {}) {
  const auto updated = update_record_file<T>(path, change, options);
  if (!updated) return fail(updated.error());
  return {};
}

// update_record_file when the lock is free now; none, with nothing read or
// changed, while another holder has it. For a caller that must not wait on
// another instance and tries again later.
template <class T>
Result<std::optional<StampedRecord<T>>> try_update_record_file(const std::filesystem::path& path,
                                                               const std::function<Result<bool>(T&)>& change,
                                                               RecordFileOptions options = {}) {
  const auto lock = TRY(platform::FileLock::try_acquire(lock_file_path(path)));
  if (!lock) return std::nullopt;
  return detail::change_locked_record(path, change, options);
}

}  // namespace launcher::records
