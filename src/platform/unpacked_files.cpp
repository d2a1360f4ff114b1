#include "platform/unpacked_files.h"

#include <fmt/format.h>

#include "platform/file_beneath.h"
#include "platform/open_folder.h"

namespace launcher::platform {

namespace fs = std::filesystem;

UnpackedFiles::UnpackedFiles(std::string archive_name, std::uint64_t total_limit)
    : archive_name_(std::move(archive_name)), total_limit_(total_limit) {}

UnpackedFiles::~UnpackedFiles() {
  if (kept_) return;
  // Reached as they were written, without following a link below the root:
  // a link put in their place meanwhile leads the removal nowhere else.
  for (const auto& file : files_)
    if (auto folder = OpenFolder::open_beneath(file.root, file.path.parent_path(), false))
      folder->remove(file.path.filename().string());
  // Deepest first; a folder something else has filled meanwhile stays.
  for (auto made = folders_.rbegin(); made != folders_.rend(); ++made)
    if (auto folder = OpenFolder::open_beneath(made->root, made->path.parent_path(), false))
      folder->remove_empty_folder(made->path.filename().string());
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
  // Only folders below the root are the unpack's own to take back.
  for (auto folder = target.parent_path(); folder != root && folder.native().starts_with(root.native()) &&
                                           !fs::exists(fs::symlink_status(folder, ec));
       folder = folder.parent_path()) {
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) folders_.push_back({root, *folder});
  TRY(write_file_beneath(root, target, bytes));
  files_.push_back({root, target});
  return {};
}

void UnpackedFiles::keep() { kept_ = true; }

}  // namespace launcher::platform
