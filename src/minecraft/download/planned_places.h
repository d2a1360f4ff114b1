// Where a run's files must be once it says done: a folder held open for the
// run follows the folder wherever the player moves it, so a file put in
// place there before the move is no longer where it was planned.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "minecraft/download/download_item.h"

namespace launcher::download {

class PlannedPlaces {
 public:
  explicit PlannedPlaces(std::span<const DownloadItem> items);

  // The first planned file with nothing at its path, each folder reached
  // afresh from its item's beneath without following a link; none when
  // every one is in place. Blocks.
  std::optional<std::filesystem::path> first_missing() const;

 private:
  // The names in each folder, by the folder and what it lies beneath.
  std::map<std::pair<std::filesystem::path, std::filesystem::path>, std::vector<std::string>> names_;
};

}  // namespace launcher::download
