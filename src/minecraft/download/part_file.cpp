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

Result<RunFolders::Opened> RunFolders::open(const std::filesystem::path& beneath, const std::filesystem::path& folder,
                                            bool again) {
  // Reached from beneath: the same folder reached from another root was
  // checked for links along another way.
  const std::string key = beneath.string() + '\0' + folder.string();
  if (!again) {
    auto held = held_.with([&](Held& h) -> std::shared_ptr<const platform::OpenFolder> {
      const auto found = h.open.find(key);
      return found == h.open.end() ? nullptr : found->second;
    });
    if (held) return Opened{std::move(held), true};
  }
  // Opened outside the lock: two items of one new folder may both open it,
  // and the first to come back is the one held.
  auto walked = TRY(platform::OpenFolder::open_beneath(beneath, folder, true));
  auto opened = std::make_shared<const platform::OpenFolder>(std::move(walked));
  const auto [shared, first_look] = held_.with([&](Held& h) {
    const auto found = h.open.find(key);
    Opened kept{opened, false};
    if (found != h.open.end() && !again)
      kept = {found->second, true};
    else if (found != h.open.end())
      found->second = opened;
    else if (h.open.size() < kHeldFolders)
      h.open.emplace(key, opened);
    return std::pair{kept, h.swept.insert(key).second};
  });
  if (first_look) platform::remove_abandoned_temporaries(*shared.folder, {.min_age = kFreshPartFile});
  return shared;
}

PartFile::PartFile(const DownloadItem& item, PartFileMaker make, std::shared_ptr<RunFolders> folders)
    : target_(item.path),
      beneath_(item.beneath),
      name_(item.path.filename().string()),
      make_(std::move(make)),
      executable_(item.executable),
      keep_found_(item.keep_found),
      folders_(std::move(folders)) {}

PartFile::~PartFile() { discard(); }

// Never through a link below the item's folder: an item without one has
// no place that is safe to write.
Result<platform::TemporaryFile> PartFile::make_part_file() {
  if (beneath_.empty()) return fail(fmt::format("Couldn't place {}: no folder to keep it in", target_.string()));
  const int mode = executable_ ? 0755 : 0644;
  auto opened = TRY(folders_->open(beneath_, target_.parent_path()));
  folder_ = std::move(opened.folder);
  auto made = make_(*folder_, name_, mode);
  if (made || !opened.held_before) return made;
  // The folder held for the run may have been taken away since an earlier
  // item opened it: walked down to again, and made again if missing, as
  // this item alone would have done.
  auto again = TRY(folders_->open(beneath_, target_.parent_path(), true));
  folder_ = std::move(again.folder);
  return make_(*folder_, name_, mode);
}

Result<void> PartFile::append(std::span<const std::string> pieces) {
  if (!file_) {
    auto made = TRY(make_part_file());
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
