/*
 * Parses the version manifest and looks up a game version in it by exact id.
 */
#include "minecraft/meta/manifest.h"

#include "minecraft/meta/metadata_cache.h"

namespace launcher::minecraft::meta {

Result<Manifest> parse_version_manifest(std::string_view url, std::string_view bytes) {
  return parse_metadata<Manifest>(url, [&] { return records::parse<Manifest>(bytes); });
}

// The result points into manifest.versions, so it lasts only while that vector does; null means no
// match.
const ManifestEntry* find_manifest_entry(const Manifest& manifest, std::string_view game_version) {
  for (const auto& entry : manifest.versions)
    if (entry.id == game_version) return &entry;
  return nullptr;
}

}  // namespace launcher::minecraft::meta
