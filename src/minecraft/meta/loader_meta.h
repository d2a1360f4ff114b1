// Mod loaders: the loader kinds, and the Fabric and Quilt lists of loader
// versions with the choice of one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "records/record.h"

namespace launcher::minecraft::meta {

enum class LoaderKind { vanilla, fabric, quilt, forge, neoforge };

// ASCII letters compared in lower case; anything else fails with
// "{name} profiles aren't supported yet".
Result<LoaderKind> parse_loader(std::string_view name);

struct LoaderVersion {
  std::string version;
  std::optional<bool> stable;  // none: unknown
  bool operator==(const LoaderVersion&) const = default;
};

struct LoaderEntry {
  LoaderVersion loader;
  bool operator==(const LoaderEntry&) const = default;
};

Result<std::vector<LoaderEntry>> parse_loader_versions(std::string_view url, std::string_view bytes);

// The first entry marked stable, or of unknown stability without "beta" or
// "pre" in its version.
std::optional<LoaderEntry> pick_stable_loader(const std::vector<LoaderEntry>& entries);

// The loader version a profile runs: the one it names (which must be in the
// list), else the stable pick, else the list's first.
Result<LoaderEntry> choose_loader_version(const std::vector<LoaderEntry>& entries, std::string_view loader_name,
                                          const std::optional<std::string>& requested,
                                          std::string_view game_version);

}  // namespace launcher::minecraft::meta

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::meta::LoaderVersion> = [] {
  using minecraft::meta::LoaderVersion;
  return record<LoaderVersion>("LoaderVersion", required("version", &LoaderVersion::version),
                               member("stable", &LoaderVersion::stable))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::LoaderEntry> = [] {
  using minecraft::meta::LoaderEntry;
  return record<LoaderEntry>("LoaderEntry", required("loader", &LoaderEntry::loader)).object_only();
}();

}  // namespace launcher::records
