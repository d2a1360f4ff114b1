// Drops from a download list what is already on disk.
#pragma once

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

}  // namespace launcher::download
