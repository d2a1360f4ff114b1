#include "minecraft/download/part_file.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/log_line.h"
#include "platform/temporary_name.h"

namespace launcher::download {
namespace {

// A part file younger than this is left by the sweep even without its
// writer's lock: the lock is taken a moment after the file is made.
constexpr std::chrono::seconds kFreshPartFile{60};

// A folder as a run knows it: reached from beneath, as the same folder
// reached from another root was checked for links along another way.
std::string folder_key(const std::filesystem::path& beneath, const std::filesystem::path& folder) {
  return beneath.string() + '\0' + folder.string();
}

}  // namespace

RunFolders::RunFolders(std::span<const DownloadItem> items) {
  for (const auto& item : items)
    names_[folder_key(item.beneath, item.path.parent_path())].push_back(item.path.filename().string());
}

Result<RunFolders::Opened> RunFolders::open(const std::filesystem::path& beneath, const std::filesystem::path& folder,
                                            bool again) {
  const std::string key = folder_key(beneath, folder);
  if (!again) {
    auto held = held_.with([&](Held& h) -> std::shared_ptr<const platform::OpenFolder> {
      const auto found = h.open.find(key);
      return found == h.open.end() ? nullptr : found->second;
    });
    if (held) return Opened{std::move(held), true};
  }
  // Opened outside the lock: two items of one new folder may both open it,
  // and the first to come back is the one held.
  std::size_t made = 0;
  auto walked = TRY(platform::OpenFolder::open_beneath(beneath, folder, true, &made));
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
    auto made_folder = folder;
    for (std::size_t i = 0; i < made; ++i, made_folder = made_folder.parent_path()) h.made.push_back({beneath, made_folder});
    return std::pair{kept, h.swept.insert(key).second};
  });
  if (first_look) {
    const auto names = names_.find(key);
    if (names != names_.end())
      platform::remove_abandoned_temporaries(*shared.folder, {.min_age = kFreshPartFile, .names = names->second});
  }
  return shared;
}

void RunFolders::remove_empty_made() const {
  auto made = held_.with([](const Held& h) { return h.made; });
  // Deepest first: a folder made inside another one made empties it.
  const auto depth = [](const Made& m) { return std::distance(m.folder.begin(), m.folder.end()); };
  std::stable_sort(made.begin(), made.end(), [&](const Made& a, const Made& b) { return depth(a) > depth(b); });
  for (const auto& m : made) {
    // Reached again without following a link: whatever was put on the way
    // meanwhile, nothing outside the run's folders is touched.
    const auto parent = platform::OpenFolder::open_beneath(m.beneath, m.folder.parent_path(), false);
    if (parent) parent->remove_empty_folder(m.folder.filename().string());
  }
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
  TRY(follow_folder());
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

Result<void> PartFile::follow_folder() {
  const auto target_folder = target_.parent_path();
  if (folder_->is_at(target_folder)) return {};
  auto now = TRY(folders_->open(beneath_, target_folder, true));
  if (!TRY(folder_->move_into(part_name_, *now.folder)))
    return fail(fmt::format("Couldn't move {} into {}: a file is there", part_name_, target_folder.string()));
  folder_ = std::move(now.folder);
  return {};
}

void PartFile::discard() {
  file_.reset();
  if (made_) folder_->remove(part_name_);
  made_ = false;
  writing_.reset();
}

}  // namespace launcher::download
