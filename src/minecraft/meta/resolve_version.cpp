/*
 * Finds the version document to run by following one download to the next. The manifest gives the
 * address and digest of the game's document; for Fabric and Quilt, a loader list then gives the
 * version whose profile is fetched and merged over that document. Each step goes through the
 * metadata cache, so it can still succeed offline from an earlier copy. The first failure ends the
 * chain and is returned. Names from these documents are checked before they become part of a cache
 * path.
 */
#include "minecraft/meta/resolve_version.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <fmt/format.h>

#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "minecraft/meta/manifest.h"
#include "minecraft/meta/metadata_cache.h"

namespace launcher::minecraft::meta {

namespace fs = std::filesystem;

namespace {

// Escapes everything but unreserved characters, so a slash or space in a version stays within its
// one path segment of the address.
std::string encoded(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

struct LoaderService {
  std::string name;  // in file names, ids and messages
  std::string base;  // the metadata API base
};

// Anything but fabric is taken for quilt, so callers must have ruled out the other kinds first.
LoaderService loader_service(LoaderKind kind, const Endpoints& endpoints) {
  if (kind == LoaderKind::fabric) return {"fabric", endpoints.fabricMeta + "/v2"};
  return {"quilt", endpoints.quiltMeta + "/v3"};
}

// The client and service are held by reference across the waits below, so both must outlive the
// task; resolve_version keeps them alive by awaiting it.
runtime::Task<Result<VersionJson>> load_loader_profile(http::Client& client, const LoaderService& service,
                                                       fs::path game_folder, std::string game_version,
                                                       std::optional<std::string> requested) {
  const auto list_url = fmt::format("{}/versions/loader/{}", service.base, encoded(game_version));
  auto list_cache = game_folder / "versions" / fmt::format("{}-loaders-{}.json", service.name, game_version);
  // No digest is known for the list, so a download is tried first and the cache file serves only
  // when that fails.
  auto load_list = load_metadata<std::vector<LoaderEntry>>(client, list_url, std::nullopt,
                                                           {game_folder / "versions", std::move(list_cache)},
                                                           &parse_loader_versions);
  auto listed = co_await std::move(load_list);
  auto entries = CO_TRY(std::move(listed));
  auto chosen = CO_TRY(choose_loader_version(entries, service.name, requested, game_version));
  const auto& loader_version = chosen.loader.version;
  // The version names the profile's cache file: a list that names something
  // else than a plain name offers nothing this launcher can store.
  if (!is_plain_name(loader_version))
    co_return fail(fmt::format("{} {} isn't available for Minecraft {}", service.name, bounded_text(loader_version),
                                 bounded_text(game_version)));

  // For example fabric, loader 0.15.0 and game 1.20.1 give "fabric-loader-0.15.0-1.20.1", which
  // names both the cache folder and the file in it.
  const auto id = fmt::format("{}-loader-{}-{}", service.name, loader_version, game_version);
  const auto profile_url = fmt::format("{}/versions/loader/{}/{}/profile/json", service.base,
                                       encoded(game_version), encoded(loader_version));
  auto load = load_version_json(client, profile_url, std::nullopt,
                                {game_folder / "versions", version_json_path(game_folder, id)});
  auto loaded = co_await std::move(load);
  auto profile = CO_TRY(std::move(loaded));
  // The profile carries an id of its own, which need not equal the one built above, so it is
  // checked separately.
  CO_TRY(check_version_id(fmt::format("The {} loader profile", service.name), profile.id));
  co_return profile;
}

}  // namespace

// Joins the id as given, without checking it: callers pass ids built from plain names.
fs::path version_json_path(const fs::path& game_folder, const std::string& id) {
  return game_folder / "versions" / id / (id + ".json");
}

runtime::Task<Result<ResolvedVersion>> resolve_version(http::Client& client, Endpoints endpoints,
                                                       fs::path game_folder, std::string game_version,
                                                       std::string loader,
                                                       std::optional<std::string> loader_version) {
  ResolvedVersion out;
  // Parsed before any download, so an unknown loader fails without touching the network.
  out.kind = CO_TRY(parse_loader(loader));

  const auto manifest_url = endpoints.gameMeta + "/mc/game/version_manifest_v2.json";
  auto load_manifest = load_metadata<Manifest>(client, manifest_url, std::nullopt,
                                               {game_folder, game_folder / "version_manifest_v2.json"},
                                               &parse_version_manifest);
  auto loaded_manifest = co_await std::move(load_manifest);
  auto manifest = CO_TRY(std::move(loaded_manifest));
  const ManifestEntry* entry = find_manifest_entry(manifest, game_version);
  // The id names the document's cache folder and file.
  if (!entry || !is_plain_name(entry->id)) co_return fail(fmt::format("Minecraft {} doesn't exist", bounded_text(game_version)));

  // With the manifest's digest, a cache file that matches spares the download.
  auto load_game = load_version_json(client, entry->url, entry->sha1,
                                     {game_folder / "versions", version_json_path(game_folder, entry->id)});
  auto loaded_game = co_await std::move(load_game);
  out.version = CO_TRY(std::move(loaded_game));
  CO_TRY(check_version_id(fmt::format("The document of Minecraft {}", game_version), out.version.id));
  // Taken before the merge below, which leaves the loader's id in out.version.
  out.vanilla_id = out.version.id;

  if (out.kind == LoaderKind::fabric || out.kind == LoaderKind::quilt) {
    auto service = loader_service(out.kind, endpoints);
    auto load_profile = load_loader_profile(client, service, game_folder, game_version, std::move(loader_version));
    auto loaded_profile = co_await std::move(load_profile);
    auto profile = CO_TRY(std::move(loaded_profile));
    out.version = merge_loader_profile(std::move(profile), std::move(out.version));
  }
  co_return out;
}

}  // namespace launcher::minecraft::meta
