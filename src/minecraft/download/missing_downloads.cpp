#include "minecraft/download/missing_downloads.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/path_text.h"
#include "platform/file_info.h"
#include "runtime/run_blocking_all.h"

namespace launcher::download {
namespace {

// Paths are the same target when their components are: "a//b" and "a/b" are
// one file. Letter case stays significant. Made from the text, which costs
// far less than walking the components.
std::string respelled(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text)
    if (c != '/' || key.empty() || key.back() != '/') key += c;
  return key;
}

// A path's key: its own text, or, for the few paths with a doubled
// separator, a respelled copy kept in `copies` (whose texts never move).
std::string_view path_key(const std::filesystem::path& path, std::deque<std::string>& copies) {
  const std::string_view text = path.native();
  if (text.find("//") == std::string_view::npos) return text;
  return copies.emplace_back(respelled(text));
}

// What the filter looks at for one wanted file, whether an item or not.
struct Look {
  std::optional<std::uint64_t> size;
  bool executable = false;
  bool stale = false;
};

Look look_at(const DownloadItem& item) { return {item.size, item.executable, item.stale}; }

bool already_there(const Look& look, const platform::FolderLook& folder, std::string_view name) {
  if (look.stale) return false;
  auto info = folder.file_info(name);
  if (!info || !info->regular) return false;
  if (look.size && info->size != *look.size) return false;
  return !look.executable || info->executable;
}

// One file to look at: its plain name in its folder, and which flag to set
// when it is missing.
struct NamedLook {
  std::string_view name;
  Look look;
  std::size_t flag;
};

// The files to look at in one folder ("" is the working folder), a run of
// one array that holds every folder's files.
struct FolderLooks {
  std::string_view folder;
  std::span<const NamedLook> files;
};

// Sets missing[file.flag] for every file not already there. An installed
// game is thousands of metadata reads, and the kernel answers them side by
// side: the folders are split into jobs run side by side on the blocking
// pool, so that each job opens a folder once and no two jobs look into the
// same folder.
runtime::Task<void> look_for(const std::vector<FolderLooks>& folders, std::size_t files, bool* missing) {
  auto look = [&folders, missing](std::size_t /*job*/, std::size_t at) {
    const auto& group = folders[at];
    // A file in a missing folder is missing without a look of its own,
    // which on a first launch spares a system call for nearly every file.
    const platform::FolderLook folder(group.folder.empty() ? "." : std::string(group.folder).c_str());
    for (const auto& file : group.files)
      missing[file.flag] = !folder.found() || !already_there(file.look, folder, file.name);
  };
  auto looking = runtime::run_blocking_striped(folders.size(), runtime::metadata_read_jobs(files, folders.size()),
                                               std::move(look));
  co_await std::move(looking);
}

// Keeps the first file of each name (the lowest flag, as files are listed
// in list order) at the front, in name order, and gives how many there are.
std::size_t keep_first_of_each_name(std::span<NamedLook> files) {
  std::sort(files.begin(), files.end(), [](const NamedLook& a, const NamedLook& b) {
    return a.name != b.name ? a.name < b.name : a.flag < b.flag;
  });
  auto kept = std::unique(files.begin(), files.end(),
                          [](const NamedLook& a, const NamedLook& b) { return a.name == b.name; });
  return static_cast<std::size_t>(kept - files.begin());
}

// The first item for each target path, grouped by folder. Its views point
// into the items' paths, or into `copies`, so the items stay unchanged
// while it is used.
struct Survey {
  std::deque<std::string> copies;
  std::vector<NamedLook> files;      // every item's, folder after folder
  std::vector<FolderLooks> folders;  // runs of files
};

// Thousands of items fall in a few hundred folders: one pass finds each
// item's folder, and a second places the items folder after folder in one
// array, so the survey makes a handful of allocations, not one per item.
// A target's repeats are then told apart folder by folder.
Survey survey(const std::vector<DownloadItem>& items) {
  Survey out;
  std::vector<std::string_view> keys(items.size());
  std::vector<std::uint32_t> folder_of_item(items.size());
  std::vector<std::string_view> folder_names;
  std::vector<std::size_t> ends;  // first a count per folder, then where each one's run ends
  std::unordered_map<std::string_view, std::uint32_t> folder_at;
  for (std::size_t i = 0; i < items.size(); ++i) {
    keys[i] = path_key(items[i].path, out.copies);
    const auto folder = parent_text(keys[i]);
    auto [at, added] = folder_at.try_emplace(folder, static_cast<std::uint32_t>(folder_names.size()));
    if (added) {
      folder_names.push_back(folder);
      ends.push_back(0);
    }
    folder_of_item[i] = at->second;
    ++ends[at->second];
  }
  std::partial_sum(ends.begin(), ends.end(), ends.begin());
  // Each item takes the last free place of its folder's run, which moves
  // each end back to where its run starts.
  out.files.resize(items.size());
  for (std::size_t i = items.size(); i-- > 0;)
    out.files[--ends[folder_of_item[i]]] = {name_text(keys[i]), look_at(items[i]), i};
  out.folders.reserve(folder_names.size());
  for (std::size_t f = 0; f < folder_names.size(); ++f) {
    const auto start = ends[f];
    const auto end = f + 1 < ends.size() ? ends[f + 1] : out.files.size();
    const std::span<NamedLook> run(out.files.data() + start, end - start);
    out.folders.push_back({folder_names[f], run.first(keep_first_of_each_name(run))});
  }
  return out;
}

}  // namespace

runtime::Task<std::vector<DownloadItem>> missing_downloads(std::vector<DownloadItem> items) {
  const auto plan = survey(items);
  // One flag per item, each written by one job only; false for the later
  // items of a path, which no job looks at.
  auto missing = std::make_unique<bool[]>(items.size());
  auto looking = look_for(plan.folders, items.size(), missing.get());
  co_await std::move(looking);
  std::vector<DownloadItem> kept;
  kept.reserve(static_cast<std::size_t>(std::count(missing.get(), missing.get() + items.size(), true)));
  for (std::size_t i = 0; i < items.size(); ++i)
    if (missing[i]) kept.push_back(std::move(items[i]));
  co_return kept;
}

runtime::Task<std::vector<WantedFile>> missing_files(std::vector<WantedFolder> folders) {
  std::size_t count = 0;
  for (const auto& folder : folders) count += folder.files.size();
  std::vector<NamedLook> files;
  files.reserve(count);
  std::vector<FolderLooks> looks;
  looks.reserve(folders.size());
  for (const auto& folder : folders) {
    const auto start = files.size();
    for (const auto& file : folder.files) files.push_back({file.name, {file.size, file.executable}, files.size()});
    looks.push_back({folder.path, std::span(files).subspan(start)});
  }
  auto missing = std::make_unique<bool[]>(count);
  auto looking = look_for(looks, count, missing.get());
  co_await std::move(looking);
  std::vector<WantedFile> kept;
  std::size_t at = 0;
  for (const auto& folder : folders)
    for (const auto& file : folder.files)
      if (missing[at++]) kept.push_back({joined_text(folder.path, file.name), file.size, file.executable});
  co_return kept;
}

}  // namespace launcher::download
