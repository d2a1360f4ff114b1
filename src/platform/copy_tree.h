// Copying whole folder trees, as a move of the game files needs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace launcher::platform {

// Called after each copied entry that is not a folder, with its byte count.
using CopyProgress = std::function<void(std::uint64_t bytes)>;

// What stopped a copy: the system's error and, when reading the source was
// what failed, the source entry that could not be read. A bare error code
// converts to one that failed writing, so the player is told which side to
// mend: a file of theirs they cannot read, or the place they picked.
struct CopyError {
  CopyError() = default;
  CopyError(std::error_code error, std::filesystem::path unreadable = {})
      : code(error), unreadable(std::move(unreadable)) {}
  static CopyError unmade_link(std::error_code error, std::filesystem::path link) {
    CopyError made(error);
    made.link = std::move(link);
    return made;
  }
  explicit operator bool() const { return static_cast<bool>(code); }
  friend bool operator==(const CopyError& e, std::errc c) { return e.code == c; }

  std::error_code code;
  std::filesystem::path unreadable;  // empty when writing failed
  std::filesystem::path link;        // a link the target refused to hold, when making that failed
};

// Copies the folder tree at source into target, which must not exist yet.
// Symbolic links are copied as links, never followed: following them would
// copy data from outside the tree, and loop on a link to a parent. Files keep
// their permissions and times; each folder gets its permissions and times
// last, so a read-only source folder does not block filling its copy.
// Stops at the first error and answers it; an empty one means success.
[[nodiscard]] CopyError copy_tree(const std::filesystem::path& source,
                                        const std::filesystem::path& target,
                                        const CopyProgress& progress);

// Flushes the file system that holds folder to its disk, and the folder's
// own entries, so that what was copied there survives a power cut: a file
// system that writes late (ext4 keeps new files' bytes in memory for
// seconds) may otherwise come back with the names and none of the bytes.
// Answers the system's error, including one met while the data went out.
[[nodiscard]] std::error_code sync_file_system(const std::filesystem::path& folder);

}  // namespace launcher::platform
