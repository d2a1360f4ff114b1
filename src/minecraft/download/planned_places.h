// Where a run's files must be once it says done: a folder held open for the
// run follows the folder wherever the player moves it, so a file put in
// place there before the move is no longer where it was planned.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "minecraft/download/download_item.h"
#include "runtime/runtime.h"

namespace launcher::download {

// A folder as a run knows it: reached from beneath, as the same folder
// reached from another root was checked for links along another way.
// Written into `key`, so that a caller looking up many reuses its room.
void folder_key(std::string& key, const std::filesystem::path& beneath, std::string_view folder);

class PlannedPlaces {
 public:
  explicit PlannedPlaces(std::span<const DownloadItem> items);

  // The names of the files planned in `folder` (an item's path without its
  // name, as parent_text gives it) reached from `beneath`; none when no
  // file is planned there.
  std::span<const std::string> names_in(const std::filesystem::path& beneath, std::string_view folder) const;

  // The first planned file with nothing at its path, each folder reached
  // afresh from its item's beneath without following a link; none when
  // every one is in place. The folders are looked into side by side on the
  // blocking pool: a first launch's thousands of files would otherwise hold
  // the game's start back by a look after each of them.
  runtime::Task<std::optional<std::filesystem::path>> first_missing() const;

 private:
  struct Folder {
    std::filesystem::path beneath;
    std::filesystem::path folder;
    std::vector<std::string> names;
  };
  std::vector<Folder> folders_;  // in the order of their first items
  std::unordered_map<std::string, std::size_t> at_;  // by folder_key
  std::size_t files_ = 0;
};

}  // namespace launcher::download
