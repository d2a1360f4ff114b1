// The files one archive unpacks, under a bound on their total size: each
// archive reader caps single entries, but a small crafted archive of many
// entries must not fill the disk either. Until keep() is called the files
// and folders it made are removed again when it goes, so an unpack that
// stops halfway leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace launcher::platform {

class UnpackedFiles {
 public:
  // archive_name is how the sentence of a refusal names the archive.
  UnpackedFiles(std::string archive_name, std::uint64_t total_limit);
  ~UnpackedFiles();
  UnpackedFiles(const UnpackedFiles&) = delete;
  UnpackedFiles& operator=(const UnpackedFiles&) = delete;

  // Counts an entry's bytes before they are read: "{archive} unpacks to
  // more than {limit} MiB." once the total would pass the limit.
  Result<void> count(std::uint64_t bytes);
  // Writes bytes as the file target beneath root (its missing folders
  // first, reached without following links, then a temporary file renamed
  // over it) and remembers what it made. Failures are the system's text, or
  // a sentence naming a folder that couldn't be reached.
  Result<void> write(const std::filesystem::path& root, const std::filesystem::path& target, std::string_view bytes);
  // The unpack succeeded: what it wrote stays.
  void keep();

 private:
  std::string archive_name_;
  std::uint64_t total_limit_;
  std::uint64_t total_ = 0;
  bool kept_ = false;
  struct Made {
    std::filesystem::path root;
    std::filesystem::path path;  // beneath root
  };
  std::vector<Made> files_;
  std::vector<Made> folders_;  // in the order they were made
};

}  // namespace launcher::platform
