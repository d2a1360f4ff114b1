// Choosing the Forge or NeoForge version a profile runs, from Forge's
// promotions and the loaders' maven metadata. Pure functions over documents
// already fetched.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "records/record.h"

namespace launcher::minecraft::forge {

// Forge's promotions: "{game version}-recommended" and "-latest" -> build.
struct Promotions {
  std::map<std::string, std::string> promos;
};

// "Bad metadata from {}: {}" when the bytes are not a promotions document.
Result<Promotions> read_promotions(std::string_view url, std::string_view bytes);

// The entry of a maven-metadata.xml text that starts at or after `from`, which
// moves past it; none when no "<version>" follows. The text after a
// "<version>" runs to the next "</version>", or when another "<version>"
// comes first, to that one (or the end). Entries are taken as written.
std::optional<std::string> nth_maven_version(std::string_view xml, std::size_t& from);

// Every entry, in document order.
std::vector<std::string> maven_version_list(std::string_view xml);

// The numbers of a version before its first "-", up to the first piece that
// is not a number: "21.1.77-beta" -> [21, 1, 77], "21.1.x" -> [21, 1].
std::vector<std::uint64_t> version_key(std::string_view text);

// The recommended build for the game version, else the latest; "Forge has no
// build for Minecraft {}" without either.
Result<std::string> promoted_forge_build(const Promotions& promotions, const std::string& game_version);

// The maven entry "{game version}-{build}", or one that continues after it
// with "-"; "Forge {} doesn't exist for Minecraft {}" otherwise.
Result<std::string> find_forge_version(const std::vector<std::string>& versions, const std::string& game_version,
                                       const std::string& build);

// What every NeoForge release for the game version starts with: 1.21 ->
// "21.0.", 1.20.4 -> "20.4.", 25.1 -> "25.1.0."; "NeoForge doesn't support
// Minecraft {}" for any other shape.
Result<std::string> neoforge_prefix(const std::string& game_version);

// The newest release under the prefix (by version key, the last stable one,
// else the last of all); "NeoForge doesn't support Minecraft {}" when none.
Result<std::string> pick_neoforge_version(const std::vector<std::string>& versions, const std::string& game_version);

}  // namespace launcher::minecraft::forge

template <>
inline constexpr auto launcher::records::describe<launcher::minecraft::forge::Promotions> = [] {
  using launcher::minecraft::forge::Promotions;
  return record<Promotions>("Promotions", required("promos", &Promotions::promos)).object_only();
}();
