#include "minecraft/download/planned_places.h"

#include "platform/open_folder.h"

namespace launcher::download {

PlannedPlaces::PlannedPlaces(std::span<const DownloadItem> items) {
  for (const auto& item : items) names_[{item.beneath, item.path.parent_path()}].push_back(item.path.filename());
}

std::optional<std::filesystem::path> PlannedPlaces::first_missing() const {
  for (const auto& [where, names] : names_) {
    const auto& [beneath, folder] = where;
    const auto opened = platform::OpenFolder::open_beneath(beneath, folder, false);
    for (const auto& name : names)
      if (!opened || opened->kind(name) == platform::EntryKind::missing) return folder / name;
  }
  return std::nullopt;
}

}  // namespace launcher::download
