#include "minecraft/download/missing_downloads.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_info.h"
#include "runtime/run_blocking_all.h"

namespace launcher::download {
namespace {

// Paths are the same target when their components are: "a//b" and "a/b" are
// one file. Letter case stays significant. Made from the text, which costs
// far less than walking the components.
std::string path_key(std::string_view text) {
  // Most paths have no doubled separator: taken whole.
  if (text.find("//") == std::string_view::npos) return std::string(text);
  std::string key;
  key.reserve(text.size());
  for (char c : text)
    if (c != '/' || key.empty() || key.back() != '/') key += c;
  return key;
}

// The folder part of a target's key ("/" for the root's files, empty for a
// name alone, which lies in the working folder), and where its name begins.
std::string_view folder_of(std::string_view key) {
  const auto slash = key.rfind('/');
  if (slash == std::string_view::npos) return {};
  return key.substr(0, slash == 0 ? 1 : slash);
}
std::size_t name_at(std::string_view key) {
  const auto slash = key.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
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

// The files to look at in one folder ("" is the working folder).
struct FolderLooks {
  std::string_view folder;
  std::vector<NamedLook> files;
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

// The first item for each target path, grouped by folder.
struct Survey {
  std::vector<std::string> keys;  // by item; only the first item of each path has one
  std::vector<FolderLooks> folders;
};

Survey survey(const std::vector<DownloadItem>& items) {
  Survey out;
  out.keys.resize(items.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  std::unordered_map<std::string_view, std::size_t> folder_at;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto key = path_key(items[i].path.native());
    if (seen.contains(key)) continue;
    out.keys[i] = std::move(key);
    const std::string_view kept = out.keys[i];
    seen.insert(kept);
    auto [folder, added] = folder_at.try_emplace(folder_of(kept), out.folders.size());
    if (added) out.folders.push_back({folder_of(kept), {}});
    out.folders[folder->second].files.push_back({kept.substr(name_at(kept)), look_at(items[i]), i});
  }
  return out;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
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
  std::vector<FolderLooks> looks;
  looks.reserve(folders.size());
  std::size_t count = 0;
  for (const auto& folder : folders) {
    auto& group = looks.emplace_back(FolderLooks{folder.path, {}});
    group.files.reserve(folder.files.size());
    for (const auto& file : folder.files) group.files.push_back({file.name, {file.size, file.executable}, count++});
  }
  auto missing = std::make_unique<bool[]>(count);
  auto looking = look_for(looks, count, missing.get());
  co_await std::move(looking);
  std::vector<WantedFile> kept;
  std::size_t at = 0;
  for (const auto& folder : folders)
    for (const auto& file : folder.files)
      if (missing[at++]) kept.push_back({joined(folder.path, file.name), file.size, file.executable});
  co_return kept;
}

}  // namespace launcher::download
