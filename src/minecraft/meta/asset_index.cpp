#include "minecraft/meta/asset_index.h"

#include <array>
#include <cstdint>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "minecraft/meta/metadata_cache.h"
#include "runtime/blocking_pool.h"

namespace launcher::minecraft::meta {

namespace {

constexpr std::size_t kSha1Digits = 40;

// Hexadecimal digits in either case, numbered 0 to 21 (a and A apart: the
// digits name a folder as they are written).
constexpr std::size_t kHashFolderDigits = 22;
std::size_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::size_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::size_t>(c - 'a' + 10);
  return static_cast<std::size_t>(c - 'A' + 16);
}

bool is_sha1_text(std::string_view hash) {
  if (hash.size() != kSha1Digits) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

Result<AssetIndex> parse_asset_index(std::string_view url, std::string_view bytes) {
  // One pass: the record's bound on "objects" refuses a flood as it is read.
  return parse_metadata<AssetIndex>(url, [&] { return records::parse<AssetIndex>(bytes); });
}

namespace {

// assets/indexes/{id}.json; nothing for an id that is not a plain name.
std::optional<std::filesystem::path> index_cache_path(const AssetIndexRef& ref,
                                                      const std::filesystem::path& game_folder) {
  auto cache = safe_join(game_folder / "assets" / "indexes", ref.id + ".json");
  if (!is_plain_name(ref.id) || !cache) return std::nullopt;
  return cache;
}

// The index with its objects' files, planned where it was read.
MetadataReader<PlannedAssets> planned_reader(std::filesystem::path game_folder) {
  return [game_folder = std::move(game_folder)](std::string_view url, std::string_view bytes) -> Result<PlannedAssets> {
    auto index = TRY(parse_asset_index(url, bytes));
    PlannedAssets planned{std::move(index), {}};
    planned.files = asset_object_files(planned.index, game_folder);
    return planned;
  };
}

}  // namespace

runtime::Task<Result<PlannedAssets>> load_asset_index(http::Client& client, std::optional<AssetIndexRef> index_ref,
                                                      std::filesystem::path game_folder) {
  if (!index_ref) co_return fail("Version has no asset index");
  const auto& ref = *index_ref;
  auto cache = index_cache_path(ref, game_folder);
  if (!cache)
    co_return fail(fmt::format("Bad metadata from {}: unusable asset index id `{}`", url_host(ref.url),
                                   bounded_text(ref.id)));
  auto load = load_metadata<PlannedAssets>(client, ref.url, ref.sha1, {game_folder / "assets", std::move(*cache)},
                                           planned_reader(game_folder));
  co_return co_await std::move(load);
}

runtime::Task<std::optional<PlannedAssets>> cached_asset_index(AssetIndexRef ref, std::filesystem::path game_folder) {
  auto cache = index_cache_path(ref, game_folder);
  if (!cache) co_return std::nullopt;
  auto reading = read_cached_metadata<PlannedAssets>(ref.url, ref.sha1, std::move(*cache), planned_reader(game_folder));
  auto read = co_await std::move(reading);
  if (!read || !*read) co_return std::nullopt;
  co_return std::move(**read);
}

runtime::Task<std::vector<download::WantedFile>> missing_asset_objects(PlannedAssets planned) {
  // The files' names view the index: it stays here until the look is over.
  auto looking = download::missing_files(std::move(planned.files));
  auto missing = co_await std::move(looking);
  runtime::blocking_pool().post([index = std::move(planned.index)] {});
  co_return missing;
}

std::vector<download::WantedFolder> asset_object_files(const AssetIndex& index,
                                                      const std::filesystem::path& game_folder) {
  std::vector<download::WantedFolder> folders;
  // The folder of each pair of leading digits, found without hashing text.
  std::array<std::int32_t, kHashFolderDigits * kHashFolderDigits> folder_at;
  folder_at.fill(-1);
  // Hashes are spread evenly over the folders.
  const std::size_t per_folder = index.objects.size() / 256 + 8;
  std::unordered_set<std::string_view> planned;
  planned.reserve(index.objects.size());
  const std::string objects = (game_folder / "assets" / "objects").native() + "/";
  for (const auto& [name, object] : index.objects) {
    const std::string_view hash = object.hash;
    if (!is_sha1_text(hash) || !planned.insert(hash).second) continue;
    auto& at = folder_at[hex_digit(hash[0]) * kHashFolderDigits + hex_digit(hash[1])];
    if (at < 0) {
      at = static_cast<std::int32_t>(folders.size());
      auto& folder = folders.emplace_back(download::WantedFolder{objects, {}});
      folder.path.append(hash.substr(0, 2));
      folder.files.reserve(per_folder);
    }
    folders[static_cast<std::size_t>(at)].files.push_back({hash, object.size});
  }
  return folders;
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
