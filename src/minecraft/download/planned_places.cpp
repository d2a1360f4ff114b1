#include "minecraft/download/planned_places.h"

#include <utility>

#include "core/path_text.h"
#include "platform/open_folder.h"
#include "runtime/run_blocking_all.h"

namespace launcher::download {

void folder_key(std::string& key, const std::filesystem::path& beneath, std::string_view folder) {
  key.assign(beneath.native());
  key += '\0';
  key.append(folder);
}

// Built from the paths' text, with one key reused for every look-up: a run
// of thousands of files costs an allocation for each name and a few for each
// folder.
PlannedPlaces::PlannedPlaces(std::span<const DownloadItem> items) : files_(items.size()) {
  std::string key;
  for (const auto& item : items) {
    const std::string_view path = item.path.native();
    const auto folder = parent_text(path);
    folder_key(key, item.beneath, folder);
    auto [where, added] = at_.try_emplace(key, folders_.size());
    if (added) folders_.push_back({item.beneath, std::filesystem::path(folder), {}});
    folders_[where->second].names.emplace_back(name_text(path));
  }
}

std::span<const std::string> PlannedPlaces::names_in(const std::filesystem::path& beneath,
                                                     std::string_view folder) const {
  std::string key;
  folder_key(key, beneath, folder);
  const auto found = at_.find(key);
  if (found == at_.end()) return {};
  return folders_[found->second].names;
}

runtime::Task<std::optional<std::filesystem::path>> PlannedPlaces::first_missing() const {
  const std::size_t jobs = runtime::metadata_read_jobs(files_, folders_.size());
  // Each job's first find, by the index of its folder; the earliest of them
  // is the answer, as if one job had looked at every folder in turn.
  std::vector<std::optional<std::pair<std::size_t, std::filesystem::path>>> found(jobs);
  auto look = [this, &found](std::size_t job, std::size_t at) {
    if (found[job]) return;
    const auto& [beneath, folder, names] = folders_[at];
    const auto opened = platform::OpenFolder::open_beneath(beneath, folder, false);
    for (const auto& name : names)
      if (!opened || opened->entry_kind(name) == platform::EntryKind::missing) {
        found[job].emplace(at, folder / name);
        return;
      }
  };
  auto looking = runtime::run_blocking_striped(folders_.size(), jobs, std::move(look));
  co_await std::move(looking);
  std::optional<std::pair<std::size_t, std::filesystem::path>> first;
  for (auto& each : found)
    if (each && (!first || each->first < first->first)) first = std::move(each);
  if (!first) co_return std::nullopt;
  co_return std::move(first->second);
}

}  // namespace launcher::download
