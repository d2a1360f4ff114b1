#include "platform/unpacked_files.h"

#include <fmt/format.h>

#include "platform/file_beneath.h"

namespace launcher::platform {

namespace fs = std::filesystem;

UnpackedFiles::UnpackedFiles(std::string archive_name, std::uint64_t total_limit)
    : archive_name_(std::move(archive_name)), total_limit_(total_limit) {}

UnpackedFiles::~UnpackedFiles() {
  if (kept_) return;
  std::error_code ignored;
  for (const auto& file : files_) fs::remove(file, ignored);
  // Deepest first; a folder something else has filled meanwhile stays.
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) fs::remove(*folder, ignored);
}

Result<void> UnpackedFiles::count(std::uint64_t bytes) {
  if (bytes > total_limit_ - total_) {
    return fail(fmt::format("{} unpacks to more than {} MiB.", archive_name_, total_limit_ >> 20));
  }
  total_ += bytes;
  return {};
}

Result<void> UnpackedFiles::write(const fs::path& root, const fs::path& target, std::string_view bytes) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (auto folder = target.parent_path(); !folder.empty() && !fs::exists(fs::symlink_status(folder, ec));
       folder = folder.parent_path()) {
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  folders_.insert(folders_.end(), missing.rbegin(), missing.rend());
  TRY(write_file_beneath(root, target, bytes));
  files_.push_back(target);
  return {};
}

void UnpackedFiles::keep() { kept_ = true; }

}  // namespace launcher::platform
