#include "minecraft/java/java_runtime.h"

#include <system_error>

#include <fmt/format.h>

#include "core/safe_path.h"
#include "minecraft/java/runtime_records.h"
#include "minecraft/meta/metadata_cache.h"
#include "platform/os_values.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace launcher::minecraft::java {

namespace fs = std::filesystem;

namespace {

Failure not_available(std::string_view component) {
  return fail(fmt::format("Java runtime \"{}\" isn't available for this computer", component));
}

// A link is made only when what it names stays inside the runtime folder;
// an existing entry of another kind at its place is left alone.
void make_link(const fs::path& runtime_folder, const fs::path& link, const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos) return;
  const fs::path target_path(target);
  if (target_path.is_absolute()) return;
  const fs::path resolved = (link.parent_path() / target_path).lexically_normal();
  const fs::path inside = resolved.lexically_relative(runtime_folder);
  if (inside.empty() || *inside.begin() == "..") return;

  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  auto status = fs::symlink_status(link, ec);
  if (fs::is_symlink(status)) {
    if (fs::read_symlink(link, ec) == target_path) return;
    fs::remove(link, ec);
  } else if (fs::exists(status)) {
    return;
  }
  fs::create_symlink(target_path, link, ec);
}

// Plans the files and makes the folders and links; runs on the blocking pool.
std::vector<download::DownloadItem> plan_runtime(const RuntimeManifest& manifest, const fs::path& runtime_folder) {
  std::vector<download::DownloadItem> items;
  for (const auto& [relative, entry] : manifest.files) {
    auto path = safe_join(runtime_folder, relative);
    if (!path) continue;
    std::error_code ec;
    switch (entry.kind) {
      case RuntimeFile::Kind::file: {
        const auto& raw = entry.downloads->raw;
        auto item = download::new_download_item(raw.url, std::move(*path), raw.sha1, raw.size);
        item.executable = entry.executable;
        items.push_back(std::move(item));
        break;
      }
      case RuntimeFile::Kind::directory: fs::create_directories(*path, ec); break;
      case RuntimeFile::Kind::link: make_link(runtime_folder, *path, *entry.target); break;
    }
  }
  return items;
}

}  // namespace

runtime::Task<Result<PreparedRuntime>> prepare_java_runtime(http::Client& client, Endpoints endpoints,
                                                            fs::path game_folder, std::string component) {
  const auto runtimes = game_folder / "runtime";
  auto load_index = meta::load_metadata<RuntimeIndex>(client, endpoints.gameMeta + std::string(kRuntimeIndexPath),
                                                      std::nullopt, runtimes / "all.json", &parse_runtime_index);
  auto loaded_index = co_await std::move(load_index);
  auto index = CO_TRY(std::move(loaded_index));

  // The component names the runtime's folder and cache file.
  if (!is_plain_name(component)) co_return not_available(component);
  auto platform = index.find(std::string(platform::kOs.java_runtime_platform));
  if (platform == index.end()) co_return not_available(component);
  auto entries = platform->second.find(component);
  if (entries == platform->second.end() || entries->second.empty()) co_return not_available(component);
  const ManifestRef ref = entries->second.front().manifest;

  auto load_manifest = meta::load_metadata<RuntimeManifest>(client, ref.url, ref.sha1,
                                                            runtimes / (component + ".json"), &parse_runtime_manifest);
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
