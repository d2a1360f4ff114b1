// Drops from a download list what is already on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minecraft/download/download_item.h"
#include "runtime/runtime.h"

namespace launcher::download {

// The items still to fetch, in list order. Only the first item for a target
// path counts; a present regular file (links followed) is taken as done when
// the item has no size or the lengths agree, and, for an executable item,
// when it can be run. Content is never read; an item its planner marked
// stale is fetched whatever is on disk. Runs on the blocking pool.
runtime::Task<std::vector<DownloadItem>> missing_downloads(std::vector<DownloadItem> items);

// A file a planner wants, before it is made an item: thousands of asset
// objects cost far more to make into items than to look for, and on a warm
// launch nearly all are in place.
struct WantedFile {
  std::string path;
  std::optional<std::uint64_t> size;
  bool executable = false;
};

// Such a file named within its folder. The name is only viewed: its text
// must outlive the look (the index that lists it, say).
struct WantedName {
  std::string_view name;
  std::optional<std::uint64_t> size;
  bool executable = false;
};

// The files a planner wants in one folder, each named once: a planner that
// knows its files' folders (the asset objects, by the first two digits of
// their hashes) spares the look making a path for each of them.
struct WantedFolder {
  std::string path;
  std::vector<WantedName> files;
};

// The same look for such files: those still missing, as paths (the folder's
// path, "/", the name), folder by folder and each in the order given.
runtime::Task<std::vector<WantedFile>> missing_files(std::vector<WantedFolder> folders);

}  // namespace launcher::download
