// Folders made on the way to a path, remembered, so that a step that fails
// afterwards takes back the folders it made and never one that was there
// before.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace launcher::platform {

class MadeFolders {
 public:
  // Makes the folder at path with its missing parents, remembering each one
  // this call made. A file where a folder must go fails with ENOTDIR; links
  // on the way are followed (a folder the player linked there is theirs).
  std::error_code make(const std::filesystem::path& path);

  // Removes the folders made here, innermost first, each only while it is
  // empty: whatever someone put in one meanwhile keeps it and its parents.
  void take_back();

 private:
  std::vector<std::filesystem::path> made_;  // outermost first
};

}  // namespace launcher::platform
