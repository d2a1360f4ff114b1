// What one metadata read says about a path, links followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace launcher::platform {

struct FileInfo {
  bool regular = false;     // a plain file (not a folder, device or socket)
  bool folder = false;
  std::uint64_t size = 0;
  bool executable = false;  // the owner may run it
};

// Nothing when the path cannot be read (missing, no permission, a broken link).
std::optional<FileInfo> file_info(const std::filesystem::path& path);

}  // namespace launcher::platform
