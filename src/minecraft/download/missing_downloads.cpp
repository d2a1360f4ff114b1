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
std::string path_key(const std::string& text) {
  // Most paths have no doubled separator: taken whole.
  if (text.find("//") == std::string::npos) return text;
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
  const char* path;
  std::optional<std::uint64_t> size;
  bool executable = false;
  bool stale = false;
};

Look look_at(const DownloadItem& item) { return {item.path.c_str(), item.size, item.executable, item.stale}; }
Look look_at(const WantedFile& file) { return {file.path.c_str(), file.size, file.executable, false}; }

// name: the file's plain name in folder.
bool already_there(const Look& look, const platform::FolderLook& folder, const char* name) {
  if (look.stale) return false;
  auto info = folder.file_info(name);
  if (!info || !info->regular) return false;
  if (look.size && info->size != *look.size) return false;
  return !look.executable || info->executable;
}

// Items per metadata-reading job below which one more job is not worth its
// hand-over.
constexpr std::size_t kItemsPerJob = 256;

// The first item for each target path, grouped by folder and the groups
// split into shards, so that each shard's job opens a folder once and no two
// jobs look into the same folder.
struct Survey {
  std::vector<std::string> keys;                 // by item; only the first item of each path has one
  std::vector<std::vector<std::size_t>> groups;  // indices of first items, one group per folder, in list order
  std::vector<std::vector<std::size_t>> shards;  // indices of groups
};

template <class Wanted>
Survey survey(const std::vector<Wanted>& items, std::size_t shard_count) {
  Survey out;
  out.keys.resize(items.size());
  out.shards.resize(shard_count);
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto key = path_key(look_at(items[i]).path);
    if (seen.contains(key)) continue;
    out.keys[i] = std::move(key);
    const std::string_view kept = out.keys[i];
    seen.insert(kept);
    auto [group, added] = group_of.try_emplace(folder_of(kept), out.groups.size());
    if (added) {
      out.shards[group->second % shard_count].push_back(group->second);
      out.groups.emplace_back();
    }
    out.groups[group->second].push_back(i);
  }
  return out;
}

// The items still to fetch, in list order: DownloadItem or WantedFile.
template <class Wanted>
runtime::Task<std::vector<Wanted>> still_missing(std::vector<Wanted> items) {
  // An installed game is thousands of metadata reads, and the kernel answers
  // them side by side: each shard is a job of its own on the blocking pool,
  // one for each thread the pool keeps (more would only wait for them).
  const std::size_t shard_count =
      std::clamp<std::size_t>(items.size() / kItemsPerJob, 1, runtime::kBlockingCoreThreads);
  auto plan = survey(items, shard_count);
  // One flag per item, each written by one job only; false for the later
  // items of a path, which no job looks at.
  auto missing = std::make_unique<bool[]>(items.size());
  std::vector<std::move_only_function<void()>> jobs;
  for (const auto& shard : plan.shards) {
    if (shard.empty()) continue;
    jobs.emplace_back([&items, &plan, &shard, flags = missing.get()] {
      // Each folder is opened once and its files looked at through it. A
      // target in a missing folder is missing without a look of its own,
      // which on a first launch spares a system call for nearly every file.
      for (std::size_t group : shard) {
        const auto& members = plan.groups[group];
        const std::string_view folder_key = folder_of(plan.keys[members.front()]);
        const platform::FolderLook folder(folder_key.empty() ? "." : std::string(folder_key).c_str());
        for (std::size_t i : members) {
          const std::string& key = plan.keys[i];
          flags[i] = !folder.found() || !already_there(look_at(items[i]), folder, key.c_str() + name_at(key));
        }
      }
    });
  }
  auto looking = runtime::run_blocking_all(std::move(jobs));
  co_await std::move(looking);
  std::vector<Wanted> kept;
  kept.reserve(static_cast<std::size_t>(std::count(missing.get(), missing.get() + items.size(), true)));
  for (std::size_t i = 0; i < items.size(); ++i)
    if (missing[i]) kept.push_back(std::move(items[i]));
  co_return kept;
}

}  // namespace

runtime::Task<std::vector<DownloadItem>> missing_downloads(std::vector<DownloadItem> items) {
  auto looking = still_missing(std::move(items));
  co_return co_await std::move(looking);
}

runtime::Task<std::vector<WantedFile>> missing_files(std::vector<WantedFile> files) {
  auto looking = still_missing(std::move(files));
  co_return co_await std::move(looking);
}

}  // namespace launcher::download
