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

// Whether the folders holding the targets are there, each looked at once: a
// target in a missing folder is missing without a look of its own, which on
// a first launch spares a system call for nearly every file. The keys it is
// given must outlive it.
class Folders {
 public:
  bool present(std::string_view key) {
    const auto slash = key.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return true;  // the working or root folder
    auto [known, added] = present_.try_emplace(key.substr(0, slash), false);
    if (added) {
      auto info = platform::file_info(std::filesystem::path(known->first));
      known->second = info && info->folder;
    }
    return known->second;
  }

 private:
  std::unordered_map<std::string_view, bool> present_;
};

// What the filter looks at for one wanted file, whether an item or not.
struct Look {
  const char* path;
  std::optional<std::uint64_t> size;
  bool executable = false;
  bool stale = false;
};

Look look_at(const DownloadItem& item) { return {item.path.c_str(), item.size, item.executable, item.stale}; }
Look look_at(const WantedFile& file) { return {file.path.c_str(), file.size, file.executable, false}; }

bool already_there(const Look& look) {
  if (look.stale) return false;
  auto info = platform::file_info(look.path);
  if (!info || !info->regular) return false;
  if (look.size && info->size != *look.size) return false;
  return !look.executable || info->executable;
}

// Items per metadata-reading job below which one more job is not worth its
// hand-over.
constexpr std::size_t kItemsPerJob = 256;

// The first item for each target path, split into shards by folder, so that
// each shard's job looks at a folder once and no two jobs look at the same
// folder.
struct Survey {
  std::vector<std::string> keys;                 // by item; only the first item of each path has one
  std::vector<std::vector<std::size_t>> shards;  // indices of first items, each shard in list order
};

template <class Wanted>
Survey survey(const std::vector<Wanted>& items, std::size_t shard_count) {
  Survey out;
  out.keys.resize(items.size());
  out.shards.resize(shard_count);
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto key = path_key(look_at(items[i]).path);
    if (seen.contains(key)) continue;
    out.keys[i] = std::move(key);
    const std::string_view kept = out.keys[i];
    seen.insert(kept);
    const auto slash = kept.rfind('/');
    const auto folder = slash == std::string_view::npos ? std::string_view() : kept.substr(0, slash);
    out.shards[hash(folder) % shard_count].push_back(i);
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
      Folders folders;
      for (std::size_t i : shard) {
        flags[i] = !folders.present(plan.keys[i]) || !already_there(look_at(items[i]));
        // What is in place is dropped here, side by side, rather than one
        // by one after the last look.
        if (!flags[i]) items[i] = Wanted{};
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
