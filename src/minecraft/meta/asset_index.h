// A version's asset index and the downloads of its objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "http/client.h"
#include "minecraft/download/download_item.h"
#include "minecraft/download/missing_downloads.h"
#include "minecraft/meta/version_json.h"
#include "records/record.h"
#include "runtime/runtime.h"

namespace launcher::minecraft::meta {

struct AssetObject {
  std::string hash;  // SHA-1 of the file, lower-case hex
  std::uint64_t size = 0;
  bool operator==(const AssetObject&) const = default;
};

struct AssetIndex {
  std::map<std::string, AssetObject> objects;  // by asset name; a repeated name keeps the later entry
  bool operator==(const AssetIndex&) const = default;
};

// Real indexes list some 4,000 to 5,000 objects. Twenty times that still
// plans in tens of MiB; a document past it is a flood, not a game's assets,
// and is refused as soon as the object past the limit is read, before the
// rest of it is read or kept (the record's bound on "objects").
inline constexpr std::size_t kAssetObjectLimit = 100'000;

// Fails "Bad metadata from {host}: ..." for a document that is not an asset
// index or that lists more than kAssetObjectLimit objects.
Result<AssetIndex> parse_asset_index(std::string_view url, std::string_view bytes);

// An asset index with the files its objects want (asset_object_files). The
// files' names view the index's hashes, so the two are kept and moved
// together: moving the index leaves its entries where they are.
struct PlannedAssets {
  AssetIndex index;
  std::vector<download::WantedFolder> files;
};

// The asset index a version names (its assetIndex) through its cache file
// assets/indexes/{id}.json, verified by the SHA-1 given with it, and its
// objects' files below game_folder, planned where the index was read (a
// cached one on the blocking pool, whose thread still holds it in its
// caches). Fails with "Version has no asset index" when the version names
// none.
runtime::Task<Result<PlannedAssets>> load_asset_index(http::Client& client, std::optional<AssetIndexRef> ref,
                                                      std::filesystem::path game_folder);

// The same from the cache file alone, never downloaded: nothing when the
// file is missing, holds other bytes than the SHA-1 given, or is not an
// asset index.
runtime::Task<std::optional<PlannedAssets>> cached_asset_index(AssetIndexRef ref, std::filesystem::path game_folder);

// Its objects' files still missing on disk (download::missing_files). The
// index goes once they are looked at, back on the blocking pool that read
// its thousands of small blocks, off the caller's way.
runtime::Task<std::vector<download::WantedFile>> missing_asset_objects(PlannedAssets planned);

// One file per distinct hash, {hash} with the object's size in the folder
// assets/objects/{first two}; the folders in the order the index first uses
// them, each one's files in index order. The names are views of the index's
// hashes: the index must outlive them. Objects whose hash is not 40
// hexadecimal digits plan nothing: the hash becomes a file name.
std::vector<download::WantedFolder> asset_object_files(const AssetIndex& index,
                                                      const std::filesystem::path& game_folder);

// The downloads of such files (those still missing, say), each from
// {resources}/{first two}/{hash} and checked against its hash.
std::vector<download::DownloadItem> asset_object_downloads(std::vector<download::WantedFile> files,
                                                           std::string_view resources,
                                                           const std::filesystem::path& game_folder);

}  // namespace launcher::minecraft::meta

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::meta::AssetObject> = [] {
  using minecraft::meta::AssetObject;
  return record<AssetObject>("AssetObject", required("hash", &AssetObject::hash),
                             required("size", &AssetObject::size))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::AssetIndex> = [] {
  using minecraft::meta::AssetIndex;
  return record<AssetIndex>("AssetIndex",
                            required("objects", &AssetIndex::objects)
                                .at_most(minecraft::meta::kAssetObjectLimit,
                                         "the asset index lists more than {} objects, far more than any game has"))
      .object_only();
}();

}  // namespace launcher::records
