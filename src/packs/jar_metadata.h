// A mod jar's display name, version and icon, read from its Fabric, Quilt or
// Forge metadata file. Nothing here fails: a jar without usable metadata
// answers none and its file name stands in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/zip_archive.h"

namespace launcher::packs {

struct JarMetadata {
  std::string name;  // never empty
  std::string version;
  std::optional<std::string> icon;  // "data:image/png;base64,..."
};

// A metadata file larger than this is unreadable: real ones are a few KiB.
inline constexpr std::uint64_t kMetadataEntryLimit = 1024 * 1024;
inline constexpr std::uint64_t kIconEntryLimit = 256 * 1024;

std::optional<JarMetadata> jar_metadata(std::string_view jar);
std::optional<JarMetadata> jar_metadata(const platform::ZipArchive& archive);

// The entry of exactly this name as one JSON document (UTF-8, no byte-order
// mark, white space around it only).
std::optional<nlohmann::json> read_json_entry(const platform::ZipArchive& archive, std::string_view name);

// A Fabric or Quilt icon value: a path, or sizes mapped to paths (largest wins).
std::optional<std::string> pick_icon_path(const nlohmann::json& icon);

}  // namespace launcher::packs
