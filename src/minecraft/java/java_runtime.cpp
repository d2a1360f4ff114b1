#include "minecraft/java/java_runtime.h"

#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/logged_failure.h"
#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "minecraft/java/runtime_records.h"
#include "minecraft/meta/metadata_cache.h"
#include "platform/open_folder.h"
#include "platform/os_values.h"

namespace launcher::minecraft::java {

namespace fs = std::filesystem;

namespace {

Failure not_available(std::string_view component) {
  return fail(fmt::format("Java runtime {} isn't available for this computer", quoted_text(component)));
}

// Whether a link with this target, placed in the folder `at` (its names from
// the runtime folder down, reached without links), leads to a place inside
// the runtime folder. The target is followed over the tree as it is on disk:
// it may not pass through another link, since a link leads wherever it
// points and not where its name suggests.
bool target_stays_inside(const platform::OpenFolder& root, fs::path at, const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos) return false;
  const fs::path text(target);
  if (text.is_absolute()) return false;
  std::vector<fs::path> parts(text.begin(), text.end());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at = at.parent_path();
      continue;
    }
    at /= part;
    const bool last = i + 1 == parts.size();
    if (!last && root.kind(at) == platform::EntryKind::link) return false;
  }
  return true;
}

struct PlannedLink {
  fs::path inside;  // from the runtime folder
  const std::string* target;
};

// Makes a link where none of another kind stands, in a folder reached without
// passing through a link: a link made inside a linked folder would land
// wherever that link leads.
bool make_link(const platform::OpenFolder& root, const PlannedLink& link) {
  const fs::path folder_path = link.inside.parent_path();
  const std::string name = link.inside.filename().string();
  std::optional<platform::OpenFolder> opened;
  if (!folder_path.empty()) {
    auto folder = root.folder(folder_path, true);
    if (!folder) return false;
    opened.emplace(std::move(*folder));
  }
  const platform::OpenFolder& folder = opened ? *opened : root;
  if (!target_stays_inside(root, folder_path, *link.target)) return false;
  switch (root.kind(link.inside)) {
    case platform::EntryKind::missing: break;
    case platform::EntryKind::link:
      if (folder.link_target(name) == *link.target) return true;
      folder.remove(name);
      break;
    default: return false;  // a file or folder there is left alone
  }
  return folder.make_link(name, *link.target).has_value();
}

// Links in the order of their paths; a link made later may turn the way of
// an earlier one's target into a link, so every link is checked again
// against the finished tree and removed when it no longer stays inside.
void make_links(const platform::OpenFolder& root, const std::vector<PlannedLink>& links) {
  std::vector<const PlannedLink*> made;
  for (const auto& link : links)
    if (make_link(root, link)) made.push_back(&link);
  for (const auto* link : made) {
    if (target_stays_inside(root, link->inside.parent_path(), *link->target)) continue;
    if (auto folder = root.folder(link->inside.parent_path(), false); folder)
      folder->remove(link->inside.filename().string());
    else if (link->inside.parent_path().empty())
      root.remove(link->inside.filename().string());
  }
}

// Plans the files and makes the folders and links; runs on the blocking pool.
// Everything is reached from the runtime folder without following links, and
// the files are written the same way (the items' `beneath`).
std::vector<download::DownloadItem> plan_runtime(const RuntimeManifest& manifest, const fs::path& runtime_folder) {
  std::vector<download::DownloadItem> items;
  std::vector<PlannedLink> links;
  std::vector<fs::path> folders;
  for (const auto& [relative, entry] : manifest.files) {
    auto path = safe_join(runtime_folder, relative);
    if (!path) continue;
    switch (entry.kind) {
      case RuntimeFile::Kind::file: {
        const auto& raw = entry.downloads->raw;
        auto item = download::new_download_item(raw.url, runtime_folder, std::move(*path), raw.sha1, raw.size);
        item.executable = entry.executable;
        items.push_back(std::move(item));
        break;
      }
      case RuntimeFile::Kind::directory: folders.push_back(path->lexically_relative(runtime_folder)); break;
      case RuntimeFile::Kind::link:
        links.push_back({path->lexically_relative(runtime_folder), &*entry.target});
        break;
    }
  }
  auto root = platform::OpenFolder::open(runtime_folder, true);
  if (!root) return items;  // the downloads then report what is wrong with the folder
  for (const auto& folder : folders) log_if_failed("java", root->folder(folder, true));
  make_links(*root, links);
  return items;
}

}  // namespace

runtime::Task<Result<PreparedRuntime>> prepare_java_runtime(http::Client& client, Endpoints endpoints,
                                                            fs::path game_folder, std::string component) {
  const auto runtimes = game_folder / "runtime";
  auto load_index = meta::load_metadata<RuntimeIndex>(client, endpoints.gameMeta + std::string(kRuntimeIndexPath),
                                                      std::nullopt, {runtimes, runtimes / "all.json"},
                                                      &parse_runtime_index);
  auto loaded_index = co_await std::move(load_index);
  auto index = CO_TRY(std::move(loaded_index));

  // The component names the runtime's folder and cache file.
  if (!is_plain_name(component)) co_return not_available(component);
  auto platform = index.find(std::string(platform::kOs.java_runtime_platform));
  if (platform == index.end()) co_return not_available(component);
  auto entries = platform->second.find(component);
  if (entries == platform->second.end() || entries->second.empty()) co_return not_available(component);
  const ManifestRef ref = entries->second.front().manifest;

  auto load_manifest = meta::load_metadata<RuntimeManifest>(
      client, ref.url, ref.sha1, {runtimes, runtimes / (component + ".json")}, &parse_runtime_manifest);
  auto loaded_manifest = co_await std::move(load_manifest);
  auto manifest = CO_TRY(std::move(loaded_manifest));

  const auto runtime_folder = runtimes / component;
  auto plan = [manifest = std::move(manifest), runtime_folder] { return plan_runtime(manifest, runtime_folder); };
  auto planned = co_await runtime::run_blocking(std::move(plan));
  co_return PreparedRuntime{runtime_folder / fs::path(platform::kOs.java_program), std::move(planned)};
}

Result<fs::path> runtime_java(const PreparedRuntime& runtime) {
  std::error_code ec;
  if (fs::is_regular_file(runtime.java, ec)) return runtime.java;
  return fail("The Java runtime is incomplete; try launching again");
}

}  // namespace launcher::minecraft::java
