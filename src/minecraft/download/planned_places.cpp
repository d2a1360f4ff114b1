#include "minecraft/download/planned_places.h"

#include <map>
#include <utility>

#include "platform/open_folder.h"
#include "runtime/run_blocking_all.h"

namespace launcher::download {

PlannedPlaces::PlannedPlaces(std::span<const DownloadItem> items) : files_(items.size()) {
  std::map<std::pair<std::filesystem::path, std::filesystem::path>, std::size_t> at;
  for (const auto& item : items) {
    auto [where, added] = at.try_emplace({item.beneath, item.path.parent_path()}, folders_.size());
    if (added) folders_.push_back({item.beneath, item.path.parent_path(), {}});
    folders_[where->second].names.push_back(item.path.filename());
  }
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
      if (!opened || opened->kind(name) == platform::EntryKind::missing) {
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
