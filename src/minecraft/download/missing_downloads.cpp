#include "minecraft/download/missing_downloads.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_info.h"

namespace launcher::download {
namespace {

// Paths are the same target when their components are: "a//b" and "a/b" are
// one file. Letter case stays significant. Made from the text, which costs
// far less than walking the components.
std::string path_key(const std::string& text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text)
    if (c != '/' || key.empty() || key.back() != '/') key += c;
  return key;
}

// Whether the folders holding the targets are there, each looked at once: a
// target in a missing folder is missing without a look of its own, which on
// a first launch spares a system call for nearly every file.
class Folders {
 public:
  bool present(const std::string& key) {
    const auto slash = key.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;  // the working or root folder
    auto [known, added] = present_.try_emplace(key.substr(0, slash), false);
    if (added) {
      auto info = platform::file_info(std::filesystem::path(known->first));
      known->second = info && info->folder;
    }
    return known->second;
  }

 private:
  std::unordered_map<std::string, bool> present_;
};

bool already_there(const DownloadItem& item) {
  if (item.stale) return false;
  auto info = platform::file_info(item.path);
  if (!info || !info->regular) return false;
  if (item.size && info->size != *item.size) return false;
  return !item.executable || info->executable;
}

std::vector<DownloadItem> keep_missing(std::vector<DownloadItem> items) {
  std::unordered_set<std::string> seen;
  seen.reserve(items.size());
  Folders folders;
  std::vector<DownloadItem> missing;
  for (auto& item : items) {
    auto [key, first] = seen.insert(path_key(item.path.native()));
    if (!first) continue;
    if (!folders.present(*key) || !already_there(item)) missing.push_back(std::move(item));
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
