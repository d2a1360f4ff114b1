#include "minecraft/download/part_file.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/log_line.h"
#include "core/path_text.h"
#include "platform/temporary_name.h"

namespace launcher::download {
namespace {

// A part file younger than this is left by the sweep even without its
// writer's lock: the lock is taken a moment after the file is made.
constexpr std::chrono::seconds kFreshPartFile{60};

}  // namespace

Result<RunFolders::Opened> RunFolders::open(const std::filesystem::path& beneath, std::string_view folder,
                                            bool again) {
  std::size_t made = 0;
  auto opened = again ? held_.reach_again(beneath, folder, &made) : held_.reach(beneath, folder, &made);
  // One held already may still have been walked to by this call, by two
  // items of a new folder at once: its folders made count, but only the
  // first to come back sweeps it.
  if (opened) note(beneath, folder, made, opened->held_before ? nullptr : opened->folder.get());
  return opened;
}

Result<std::shared_ptr<const platform::OpenFolder>> RunFolders::at_its_path(
    const std::filesystem::path& beneath, std::string_view folder, std::shared_ptr<const platform::OpenFolder> held) {
  std::size_t made = 0;
  auto now = held_.at_its_path(beneath, folder, held, &made);
  if (now && *now != held) note(beneath, folder, made, now->get());
  return now;
}

void RunFolders::note(const std::filesystem::path& beneath, std::string_view folder, std::size_t made,
                      const platform::OpenFolder* opened) {
  if (made == 0 && !opened) return;
  std::string key;
  if (opened) folder_key(key, beneath, folder);
  const bool sweep = noted_.with([&](Noted& n) {
    std::filesystem::path made_folder(folder);
    for (std::size_t i = 0; i < made; ++i, made_folder = made_folder.parent_path()) n.made.push_back({beneath, made_folder});
    return opened && n.swept.insert(key).second;
  });
  if (!sweep || !planned_) return;
  platform::remove_abandoned_temporaries(
      *opened, {.min_age = kFreshPartFile, .names = planned_->names_in(beneath, folder)});
}

void RunFolders::remove_empty_made() const {
  auto made = noted_.with([](const Noted& n) { return n.made; });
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
    : target_(item.path.native()),
      folder_path_(parent_text(target_)),
      name_(name_text(target_)),
      beneath_(item.beneath),
      make_(std::move(make)),
      executable_(item.executable),
      keep_found_(item.keep_found),
      folders_(std::move(folders)) {}

PartFile::~PartFile() { discard(); }

// Never through a link below the item's folder: an item without one has
// no place that is safe to write.
Result<platform::TemporaryFile> PartFile::make_part_file() {
  if (beneath_.empty()) return fail(fmt::format("Couldn't place {}: no folder to keep it in", target_));
  const int mode = executable_ ? 0755 : 0644;
  auto opened = TRY(folders_->open(beneath_, folder_path_));
  folder_ = std::move(opened.folder);
  auto made = make_(*folder_, name_, mode);
  if (made || !opened.held_before) return made;
  // The folder held for the run may have been taken away since an earlier
  // item opened it: walked down to again, and made again if missing, as
  // this item alone would have done.
  auto again = TRY(folders_->open(beneath_, folder_path_, true));
  folder_ = std::move(again.folder);
  return make_(*folder_, name_, mode);
}

Result<void> PartFile::append(std::span<const std::string> pieces) {
  if (!file_) {
    auto made = TRY(make_part_file());
    part_name_ = std::move(made.name);
    made_ = true;
    auto shown = joined_text(folder_->path().native(), part_name_);
    auto created = TRY(platform::FileWriter::adopt(std::move(made.fd), std::move(shown), executable_));
    // Held on the descriptor written to, from the file's creation until it
    // is renamed or removed: it tells another launcher's sweep that the file
    // is still being written. So the file is closed only once it is in place.
    created.lock_until_closed();
    file_.emplace(std::move(created));
  }
  for (const auto& piece : pieces) {
    digest_.update(piece);
    written_ += piece.size();
  }
  return file_->write(pieces);
}

Result<void> PartFile::finish(std::span<const std::string> pieces, const std::optional<std::string>& sha1) {
  TRY(append(pieces));
  if (sha1 && digest_.finish_hex() != *sha1) return fail("checksum mismatch");
  TRY(follow_folder());
  bool placed = true;
  if (keep_found_)
    placed = TRY(folder_->rename_if_free(part_name_, name_));
  else
    TRY(folder_->rename(part_name_, name_));
  if (!placed) {
    discard();
    log_line("downloads", fmt::format("kept {}: a file appeared there while it was fetched", target_));
    return {};
  }
  made_ = false;
  // A close can report a write that failed late (on a network drive): the
  // file just put in place is then not what was verified, and goes.
  auto closed = file_->close();
  if (!closed) folder_->remove(name_);
  return closed;
}

Result<void> PartFile::follow_folder() {
  auto now = TRY(folders_->at_its_path(beneath_, folder_path_, folder_));
  if (now == folder_) return {};
  if (!TRY(folder_->move_into(part_name_, *now)))
    return fail(fmt::format("Couldn't move {} into {}: a file is there", part_name_, folder_path_));
  folder_ = std::move(now);
  return {};
}

void PartFile::discard() {
  // Removed while still locked: no sweep takes it up meanwhile.
  if (made_) folder_->remove(part_name_);
  made_ = false;
  file_.reset();
}

}  // namespace launcher::download
