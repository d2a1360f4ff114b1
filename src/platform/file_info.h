// What one metadata read says about a path, links followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"

namespace launcher::platform {

struct FileInfo {
  bool regular = false;     // a plain file (not a folder, device or socket)
  bool folder = false;
  std::uint64_t size = 0;
  bool executable = false;  // the owner may run it
};

// Nothing when the path cannot be read (missing, no permission, a broken link).
std::optional<FileInfo> file_info(const std::filesystem::path& path);
// The same for a path's text, which thousands of looks take without making
// a path object (and its list of parts) for each.
std::optional<FileInfo> file_info(const char* path);

// A folder whose files are looked at one after another: each look walks
// one name, not the whole path to it again. The folder and each file are
// reached as file_info reaches them, links followed.
class FolderLook {
 public:
  // A path that is not a folder (or not there) finds nothing in it.
  explicit FolderLook(const char* path);
  bool found() const { return fd_.get() >= 0; }
  // What file_info would say of the folder's path joined with name, a
  // plain name (one that is no single entry's name, or longer than any the
  // system allows, is never there).
  std::optional<FileInfo> file_info(std::string_view name) const;

 private:
  UniqueFd fd_;
};

// Which file a path names and which version of it: a file replaced by a
// rename has another inode, one rewritten in place another size or time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// Nothing when the path cannot be read, as file_info.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace launcher::platform
