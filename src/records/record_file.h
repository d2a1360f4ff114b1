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
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/whole_file.h"
#include "records/record.h"

namespace launcher::records {

using platform::read_file_bytes;
using platform::write_file_atomic;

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
// NAME.bad already holds is left for the write to replace. Fails with the
// system's text when a file that cannot be read could not be moved: the
// caller must then not write over it.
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

// Fails with the system's text alone; the path goes to the log line.
template <class T>
Result<void> write_record_file(const std::filesystem::path& path, const T& value, RecordFileOptions options = {}) {
  TRY(keep_if_broken(path, options.max_bytes, [](std::string_view bytes) { return parse<T>(bytes).has_value(); }));
  const std::string text = to_pretty(value);
  if (options.private_folder) return platform::write_private_file(path, text);
  return write_file_atomic(path, text);
}

}  // namespace launcher::records
