/*
 * Maps loader names to kinds and settles which loader version to use. A parsed list goes to
 * choose_loader_version, which honours an explicit request first and otherwise relies on
 * pick_stable_loader. List order decides between equally good entries.
 */
#include "minecraft/meta/loader_meta.h"

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/quoted_text.h"
#include "minecraft/meta/metadata_cache.h"

namespace launcher::minecraft::meta {

Result<LoaderKind> parse_loader(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "vanilla") return LoaderKind::vanilla;
  if (lower == "fabric") return LoaderKind::fabric;
  if (lower == "quilt") return LoaderKind::quilt;
  if (lower == "forge") return LoaderKind::forge;
  if (lower == "neoforge") return LoaderKind::neoforge;
  // Quotes the name as it was given, not the lower-cased copy.
  return fail(fmt::format("{} profiles aren't supported yet", name));
}

Result<std::vector<LoaderEntry>> parse_loader_versions(std::string_view url, std::string_view bytes) {
  return parse_metadata<std::vector<LoaderEntry>>(url, [&] { return records::parse<std::vector<LoaderEntry>>(bytes); });
}

std::optional<LoaderEntry> pick_stable_loader(const std::vector<LoaderEntry>& entries) {
  for (const auto& entry : entries) {
    const auto& loader = entry.loader;
    if (loader.stable == true) return entry;
    // Reached with stable either false or unset; only unset is judged by its text. An unmarked
    // "0.2-beta" is passed over for an unmarked "0.1" after it, and an entry marked false is
    // skipped whatever its version says.
    if (!loader.stable && loader.version.find("beta") == std::string::npos &&
        loader.version.find("pre") == std::string::npos)
      return entry;
  }
  return std::nullopt;
}

Result<LoaderEntry> choose_loader_version(const std::vector<LoaderEntry>& entries, std::string_view loader_name,
                                          const std::optional<std::string>& requested,
                                          std::string_view game_version) {
  if (requested) {
    for (const auto& entry : entries)
      if (entry.loader.version == *requested) return entry;
    // A requested version that isn't listed fails here rather than falling back to another one.
    return fail(fmt::format("{} {} isn't available for Minecraft {}", loader_name, bounded_text(*requested),
                            bounded_text(game_version)));
  }
  if (auto stable = pick_stable_loader(entries)) return std::move(*stable);
  // Guards the front() below, which needs a non-empty list; a list of only unstable entries gets
  // past it and yields its first.
  if (entries.empty()) return fail(fmt::format("{} doesn't support Minecraft {} yet", loader_name, bounded_text(game_version)));
  return entries.front();
}

}  // namespace launcher::minecraft::meta
