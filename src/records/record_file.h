// Record files: one JSON record per file, written pretty.
//
// A missing, unreadable or broken file reads as absent, silently; so does
// anything that is not a regular file (a pipe there never blocks a reader).
// Writes go to a temporary file in the same folder that is then renamed over
// the path itself, so a crash leaves the old file or the new one, never a
// torn one, and a link there is replaced rather than written through.
// Before a regular file that does not read as the record is overwritten, it
// is kept beside as NAME.bad, the copies kept before it moving on to
// NAME.bad.1 and NAME.bad.2: one broken entry must not silently cost the
// player a whole list, nor a second breakage the first one's copy.
#pragma once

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

// Keeps a regular file at path beside it as NAME.bad when reads_as_record
// refuses its bytes, unless NAME.bad already holds the same bytes.
void keep_if_broken(const std::filesystem::path& path, const std::function<bool(std::string_view)>& reads_as_record);

template <class T>
std::optional<T> read_record_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto read = parse<T>(*bytes);
  if (!read) return std::nullopt;
  return std::move(*read);
}

template <class T>
Result<void> write_record_file(const std::filesystem::path& path, const T& value) {
  keep_if_broken(path, [](std::string_view bytes) { return parse<T>(bytes).has_value(); });
  return write_file_atomic(path, to_pretty(value));
}

}  // namespace launcher::records
