#include "platform/unpacked_files.h"

#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "core/logged_failure.h"
#include "core/safe_path.h"
#include "platform/descriptor_writes.h"
#include "platform/file_beneath.h"
#include "platform/open_folder.h"

namespace launcher::platform {

namespace fs = std::filesystem;

UnpackedFiles::UnpackedFiles(std::string archive_name, std::uint64_t total_limit, UnpackOptions options)
    : archive_name_(std::move(archive_name)), total_limit_(total_limit), options_(options) {}

// What an unpack made, as the tree removal walks it: in each folder the
// files it brought, and the folders its names reach, each removed when it
// made it.
class UnpackedFiles::Made final : public RemovalChoice {
 public:
  explicit Made(const std::vector<Folder>& folders) : folders_(folders) {}
  std::optional<Listed> listed(Place place) const override {
    Listed listed{folders_[place].files, {}};
    for (const auto& [name, child] : folders_[place].folders) listed.folders.emplace_back(name, child);
    return listed;
  }
  bool removes_folder(Place place) const override { return folders_[place].made; }

 private:
  const std::vector<Folder>& folders_;
};

// The walk enters no folder reached as a link (swapped in meanwhile), so
// nothing is removed through it; a folder something else has filled
// meanwhile stays.
UnpackedFiles::~UnpackedFiles() {
  if (kept_) return;
  const Made made(folders_);
  for (const auto& [root, index] : roots_)
    if (auto folder = OpenFolder::open(root, false)) log_if_failed("files", folder->remove_within(made, index));
}

// The names of target below root, checked against what a file system can
// hold before anything is built from them.
Result<std::vector<std::string_view>> UnpackedFiles::names_beneath(const fs::path& root, const fs::path& target) const {
  auto names = launcher::names_beneath(root, target);
  if (!names) return fail(leaves_folder(target.parent_path(), root));
  if (names->empty()) return fail(fmt::format("Couldn't create {}: it is the folder {}", target.string(), root.string()));
  // PATH_MAX counts the terminating NUL, NAME_MAX does not.
  const auto too_long = [&] {
    return fail(fmt::format("{} holds a file whose name is too long to unpack.", archive_name_));
  };
  const auto below_root = static_cast<std::size_t>(names->back().data() + names->back().size() - names->front().data());
  if (below_root >= PATH_MAX) return too_long();
  for (const auto name : *names)
    if (name.size() > NAME_MAX) return too_long();
  if (names->size() > kUnpackedDepthLimit + options_.outer_levels + 1)
    return fail(fmt::format("{} holds a file more than {} folders deep.", archive_name_, kUnpackedDepthLimit));
  return std::move(*names);
}

std::size_t UnpackedFiles::root_index(const fs::path& root) {
  for (const auto& [path, index] : roots_)
    if (path == root) return index;
  folders_.emplace_back();
  roots_.emplace_back(root, folders_.size() - 1);
  return folders_.size() - 1;
}

Result<void> UnpackedFiles::charge(std::uint64_t bytes) {
  const std::uint64_t blocks = bytes / kUnpackedBlock + (bytes % kUnpackedBlock != 0 || bytes == 0);
  if (blocks > (total_limit_ - total_) / kUnpackedBlock)
    return fail(fmt::format("{} unpacks to more than {} MiB.", archive_name_, total_limit_ >> 20));
  total_ += blocks * kUnpackedBlock;
  return {};
}

Result<std::size_t> UnpackedFiles::reach(std::size_t parent, std::string_view name) {
  if (auto known = folders_[parent].folders.find(name); known != folders_[parent].folders.end()) return known->second;
  TRY(charge(kUnpackedBlock));
  folders_.emplace_back();
  folders_[parent].folders.emplace(std::string(name), folders_.size() - 1);
  return folders_.size() - 1;
}

Result<void> UnpackedFiles::count(const fs::path& root, const fs::path& target, std::uint64_t bytes) {
  if (files_counted_ == kUnpackedFileLimit)
    return fail(fmt::format("{} holds more than {} files.", archive_name_, kUnpackedFileLimit));
  auto names = TRY(names_beneath(root, target));
  std::size_t folder = root_index(root);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) folder = TRY(reach(folder, names[i]));
  TRY(charge(bytes));
  ++files_counted_;
  return {};
}

Result<std::size_t> UnpackedFiles::folder_index(const fs::path& root, const std::vector<std::string_view>& names,
                                             std::size_t made) {
  std::size_t index = root_index(root);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    index = TRY(reach(index, names[i]));
    if (i + 1 + made >= names.size()) folders_[index].made = true;
  }
  return index;
}

Result<std::shared_ptr<const OpenFolder>> UnpackedFiles::reach_folder(const fs::path& root, const fs::path& target,
                                                                      const std::vector<std::string_view>& names) {
  const fs::path target_folder = target.parent_path();
  std::size_t made = 0;
  auto reached = held_.reach(root, target_folder.native(), &made);
  // Noted before a failed walk is answered: a folder made and then swapped
  // for something else is still this unpack's to take back.
  if (made > 0) TRY(folder_index(root, names, made));
  if (!reached) return fail(std::move(reached).error());
  if (!reached->held_before) return std::move(reached->folder);
  // Moved away since an earlier file of the archive reached it (out of the
  // game folder, say): walked to again, so the file lands where the game
  // looks for it.
  auto now = held_.at_its_path(root, target_folder.native(), std::move(reached->folder), &made);
  if (made > 0) TRY(folder_index(root, names, made));
  return now;
}

Result<void> UnpackedFiles::write(const fs::path& root, const fs::path& target, std::string_view bytes) {
  return write(root, target, [&](int fd) -> Result<void> {
    if (!write_all(fd, bytes)) return fail(write_failure(target, errno));
    return {};
  });
}

Result<void> UnpackedFiles::write(const fs::path& root, const fs::path& target,
                                  const std::function<Result<void>(int fd)>& fill) {
  auto names = TRY(names_beneath(root, target));
  const auto folder = TRY(reach_folder(root, target, names));
  const std::string name(names.back());
  // Only a file this unpack brought where nothing was is its to take back:
  // one it replaced may be in use (a game started earlier from the same
  // folder), and its new bytes are as good as the old.
  const bool found = folder->kind(name) != EntryKind::missing;
  TRY(fill_file_in(*folder, name, fill, options_.sync_each_file));
  if (!found) {
    const std::size_t index = TRY(folder_index(root, names, 0));
    folders_[index].files.push_back(name);
  }
  return {};
}

void UnpackedFiles::keep() { kept_ = true; }

}  // namespace launcher::platform
