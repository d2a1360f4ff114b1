// The game publisher's version manifest: every game version with the address
// and checksum of its version document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "records/record.h"

namespace launcher::minecraft::meta {

struct ManifestEntry {
  std::string id;
  std::string url;
  std::string sha1;
  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  std::vector<ManifestEntry> versions;
  bool operator==(const Manifest&) const = default;
};

Result<Manifest> parse_version_manifest(std::string_view url, std::string_view bytes);

// The first entry for the game version, in manifest order.
const ManifestEntry* find_manifest_entry(const Manifest& manifest, std::string_view game_version);

}  // namespace launcher::minecraft::meta

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::meta::ManifestEntry> = [] {
  using minecraft::meta::ManifestEntry;
  return record<ManifestEntry>("ManifestEntry", required("id", &ManifestEntry::id),
                               required("url", &ManifestEntry::url), required("sha1", &ManifestEntry::sha1))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::Manifest> = [] {
  using minecraft::meta::Manifest;
  return record<Manifest>("Manifest", required("versions", &Manifest::versions)).object_only();
}();

}  // namespace launcher::records
