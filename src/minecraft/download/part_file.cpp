#include "minecraft/download/part_file.h"

#include <chrono>

#include <fmt/format.h>

#include "core/log_line.h"
#include "platform/temporary_name.h"

namespace launcher::download {
namespace {

// A part file younger than this is left by the sweep even without its
// writer's lock: the lock is taken a moment after the file is made.
constexpr std::chrono::seconds kFreshPartFile{60};

}  // namespace

bool FolderSweeps::first_visit(const std::filesystem::path& folder) {
  return visited_.with([&](auto& visited) { return visited.insert(folder.string()).second; });
}

PartFile::PartFile(const DownloadItem& item, PartFileMaker make, std::shared_ptr<FolderSweeps> sweeps)
    : target_(item.path),
      beneath_(item.beneath),
      name_(item.path.filename().string()),
      make_(std::move(make)),
      executable_(item.executable),
      keep_found_(item.keep_found),
      sweeps_(std::move(sweeps)) {}

PartFile::~PartFile() { discard(); }

// Never through a link below the item's folder: an item without one has
// no place that is safe to write.
Result<platform::OpenFolder> PartFile::open_folder() const {
  if (beneath_.empty()) return fail(fmt::format("Couldn't place {}: no folder to keep it in", target_.string()));
  return platform::OpenFolder::open_beneath(beneath_, target_.parent_path(), true);
}

Result<void> PartFile::append(std::span<const std::string> pieces) {
  if (!file_) {
    if (!folder_) {
      auto opened = TRY(open_folder());
      folder_.emplace(std::move(opened));
      if (sweeps_->first_visit(target_.parent_path()))
        platform::remove_abandoned_temporaries(*folder_, {.min_age = kFreshPartFile});
    }
    auto made = TRY(make_(*folder_, name_, executable_ ? 0755 : 0644));
    part_name_ = std::move(made.name);
    made_ = true;
    auto created = TRY(platform::FileWriter::adopt(std::move(made.fd), folder_->path() / part_name_, executable_));
    writing_ = created.lock();
    file_.emplace(std::move(created));
  }
  for (const auto& piece : pieces) digest_.update(piece);
  return file_->write(pieces);
}

Result<void> PartFile::finish(std::span<const std::string> pieces, const std::optional<std::string>& sha1) {
  TRY(append(pieces));
  TRY(file_->close());
  if (sha1 && digest_.finish_hex() != *sha1) return fail("checksum mismatch");
  if (!keep_found_) {
    TRY(folder_->rename(part_name_, name_));
    made_ = false;
    writing_.reset();
    return {};
  }
  if (TRY(folder_->rename_if_free(part_name_, name_))) {
    made_ = false;
    writing_.reset();
    return {};
  }
  discard();
  log_line("downloads", fmt::format("kept {}: a file appeared there while it was fetched", target_.string()));
  return {};
}

void PartFile::discard() {
  file_.reset();
  if (made_) folder_->remove(part_name_);
  made_ = false;
  writing_.reset();
}

}  // namespace launcher::download
