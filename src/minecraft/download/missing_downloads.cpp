#include "minecraft/download/missing_downloads.h"

#include <string>
#include <unordered_set>

#include "platform/file_info.h"

namespace launcher::download {
namespace {

// Paths are the same target when their components are: "a//b" and "a/b" are
// one file. Letter case stays significant.
std::string path_key(const std::filesystem::path& path) {
  std::string key;
  key.reserve(path.native().size() + 2);
  for (const auto& part : path) {
    key += part.native();
    key += '/';
  }
  return key;
}

bool already_there(const DownloadItem& item) {
  auto info = platform::file_info(item.path);
  if (!info || !info->regular) return false;
  if (item.size && info->size != *item.size) return false;
  return !item.executable || info->executable;
}

std::vector<DownloadItem> keep_missing(std::vector<DownloadItem> items) {
  std::unordered_set<std::string> seen;
  seen.reserve(items.size());
  std::vector<DownloadItem> missing;
  for (auto& item : items) {
    if (!seen.insert(path_key(item.path)).second) continue;
    if (!already_there(item)) missing.push_back(std::move(item));
  }
  return missing;
}

}  // namespace

runtime::Task<std::vector<DownloadItem>> missing_downloads(std::vector<DownloadItem> items) {
  // Named before the co_await: g++ 12 mishandles a lambda made inside one.
  auto job = [items = std::move(items)]() mutable { return keep_missing(std::move(items)); };
  auto missing = co_await runtime::run_blocking(std::move(job));
  co_return missing;
}

}  // namespace launcher::download
