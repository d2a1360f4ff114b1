// One planned file of a download run, and the counters that the run's tasks
// share with whoever shows progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::download {

struct DownloadItem {
  std::optional<std::uint64_t> size;  // planned length; only the "already there" check reads it
  std::string url;
  std::filesystem::path path;
  std::optional<std::string> sha1;  // 40 lower-case hex digits; absent means "not verified"
  bool executable = false;          // set mode 755 on the file (a runtime's programs)
  // The planner has read the file on disk and it is not the one wanted, so
  // its length says nothing: fetched whatever is there.
  bool stale = false;
  // Nothing was at path when the item was planned, and whatever appears
  // there meanwhile is someone else's (a folder the player shares between
  // games): it is kept, and this item's file dropped.
  bool keep_found = false;
  // The folder path lies inside, from which it is reached without following
  // links: a file's place comes from an outside list (a manifest, a
  // document, a pack) that may also have made links there. The folder
  // itself is opened as any path is: a game or mods folder the player moved
  // behind a link still works.
  std::filesystem::path beneath;
};

// Changed by the tasks only through atomic addition and subtraction, so the
// caller may read both at any time without a lock.
struct DownloadProgress {
  std::atomic<std::uint64_t> bytes{0};  // written by attempts that have not failed
  std::atomic<std::uint64_t> files{0};  // items completed
};

// The folder the file must stay beneath is asked for with every item, so no
// planner can forget it.
DownloadItem new_download_item(std::string_view url, std::filesystem::path beneath, std::filesystem::path path,
                               std::optional<std::string> sha1, std::optional<std::uint64_t> size);

// The name an item goes by in failure texts: the part of the address after
// its last "/", or the whole address when it has none.
std::string_view download_name(std::string_view url);

}  // namespace launcher::download
