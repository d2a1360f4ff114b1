// Record files: one JSON record per file, written pretty.
//
// A missing, unreadable or broken file reads as absent, silently. Writes
// go to a temporary file in the same folder that is then renamed over the
// target, so a crash leaves the old file or the new one, never a torn one.
// Before a file that exists but does not read as the record is overwritten
// for the first time, it is kept beside as NAME.bad: one broken entry must
// not silently cost the player a whole list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/whole_file.h"
#include "records/record.h"

namespace launcher::records {

using platform::read_file_bytes;
using platform::write_file_atomic;

// Keeps the file beside as NAME.bad, unless a NAME.bad is already there.
void keep_broken_file(const std::filesystem::path& path);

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
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    auto bytes = read_file_bytes(path);
    if (!bytes || !parse<T>(*bytes)) keep_broken_file(path);
  }
  return write_file_atomic(path, to_pretty(value));
}

}  // namespace launcher::records
