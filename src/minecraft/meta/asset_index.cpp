#include "minecraft/meta/asset_index.h"

#include <unordered_set>

#include <fmt/format.h>

#include "core/safe_path.h"
#include "minecraft/meta/metadata_cache.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace launcher::minecraft::meta {

namespace {

constexpr std::size_t kSha1Digits = 40;

bool is_sha1_text(std::string_view hash) {
  if (hash.size() != kSha1Digits) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

Result<AssetIndex> parse_asset_index(std::string_view url, std::string_view bytes) {
  return parse_metadata<AssetIndex>(url, [&] { return records::parse<AssetIndex>(bytes); });
}

runtime::Task<Result<AssetIndex>> load_asset_index(http::Client& client, std::optional<AssetIndexRef> index_ref,
                                                   std::filesystem::path game_folder) {
  if (!index_ref) co_return fail("Version has no asset index");
  const auto& ref = *index_ref;
  auto cache = safe_join(game_folder / "assets" / "indexes", ref.id + ".json");
  if (!is_plain_name(ref.id) || !cache)
    co_return fail(fmt::format("Bad metadata from {}: unusable asset index id `{}`", url_host(ref.url), ref.id));
  auto load = load_metadata<AssetIndex>(client, ref.url, ref.sha1, {game_folder / "assets", std::move(*cache)},
                                        &parse_asset_index);
  co_return co_await std::move(load);
}

std::vector<download::WantedFile> asset_object_files(const AssetIndex& index,
                                                    const std::filesystem::path& game_folder) {
  std::vector<download::WantedFile> files;
  files.reserve(index.objects.size());
  std::unordered_set<std::string_view> planned;
  planned.reserve(index.objects.size());
  // Each target is made from its whole text at once: joining path objects
  // copies every part of the folder's path again, thousands of times over.
  const std::string objects = (game_folder / "assets" / "objects").native();
  for (const auto& [name, object] : index.objects) {
    if (!is_sha1_text(object.hash) || !planned.insert(object.hash).second) continue;
    files.push_back({fmt::format("{}/{}/{}", objects, std::string_view(object.hash).substr(0, 2), object.hash),
                     object.size});
  }
  return files;
}

std::vector<download::DownloadItem> asset_object_downloads(std::vector<download::WantedFile> files,
                                                           std::string_view resources,
                                                           const std::filesystem::path& game_folder) {
  std::vector<download::DownloadItem> items;
  items.reserve(files.size());
  const auto assets = game_folder / "assets";
  for (auto& file : files) {
    // The file is named by its hash, which names the address as well.
    const std::string_view hash = std::string_view(file.path).substr(file.path.size() - kSha1Digits);
    auto url = fmt::format("{}/{}/{}", resources, hash.substr(0, 2), hash);
    std::string sha1(hash);
    items.push_back(download::new_download_item(url, assets, std::move(file.path), std::move(sha1), file.size));
  }
  return items;
}

}  // namespace launcher::minecraft::meta
