/*
 * Picks a loader version by two routes. For Forge, the promotions give a build for the game
 * version, and that build is then matched against the maven list to get the full version. For
 * NeoForge, the game version is turned into a prefix, and the newest matching maven entry is
 * taken. Maven metadata is scanned as plain text, not parsed as XML.
 */
#include "minecraft/forge/forge_versions.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/quoted_text.h"
#include "minecraft/meta/metadata_cache.h"

namespace launcher::minecraft::forge {

namespace {

constexpr std::string_view kOpen = "<version>";
constexpr std::string_view kClose = "</version>";

// The whole text must be one number: "77x" gives none, and so does a value too large for 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<Promotions> read_promotions(std::string_view url, std::string_view bytes) {
  return meta::parse_metadata<Promotions>(url, [&] { return records::parse<Promotions>(bytes); });
}

// `from` moves just past the opening tag, not past the entry's end, so an entry left unclosed
// can't hide the one after it.
std::optional<std::string> nth_maven_version(std::string_view xml, std::size_t& from) {
  const auto open = xml.find(kOpen, from);
  if (open == std::string_view::npos) {
    from = xml.size();
    return std::nullopt;
  }
  const auto start = open + kOpen.size();
  const auto close = xml.find(kClose, start);
  const auto next_open = xml.find(kOpen, start);
  // In "<version>1<version>2</version>" the next opening tag comes before the closing one, so the
  // first entry is "1" and the following call gives "2". With neither tag ahead, the entry runs to
  // the end of the text.
  const auto end = close != std::string_view::npos && close < next_open ? close : next_open;
  from = start;
  return std::string(xml.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::vector<std::string> maven_version_list(std::string_view xml) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (auto entry = nth_maven_version(xml, from)) out.push_back(std::move(*entry));
  return out;
}

// Keys compare number by number, so 21.1.9 comes before 21.1.77, which plain text order would
// reverse.
std::vector<std::uint64_t> version_key(std::string_view text) {
  std::vector<std::uint64_t> key;
  for (std::string_view piece : split(text.substr(0, text.find('-')), '.')) {
    auto number = decimal(piece);
    if (!number) break;
    key.push_back(*number);
  }
  return key;
}

Result<std::string> promoted_forge_build(const Promotions& promotions, const std::string& game_version) {
  for (const char* kind : {"recommended", "latest"})
    if (auto found = promotions.promos.find(fmt::format("{}-{}", game_version, kind));
        found != promotions.promos.end())
      return found->second;
  return fail(fmt::format("Forge has no build for Minecraft {}", bounded_text(game_version)));
}

Result<std::string> find_forge_version(const std::vector<std::string>& versions, const std::string& game_version,
                                       const std::string& build) {
  // The "-" after the build keeps 47.1.1 from matching 47.1.10. The first match in list order
  // wins.
  const std::string wanted = fmt::format("{}-{}", game_version, build);
  for (const auto& version : versions)
    if (version == wanted || version.starts_with(wanted + "-")) return version;
  return fail(fmt::format("Forge {} doesn't exist for Minecraft {}", bounded_text(build), bounded_text(game_version)));
}

Result<std::string> neoforge_prefix(const std::string& game_version) {
  const auto unsupported = fail(fmt::format("NeoForge doesn't support Minecraft {}", bounded_text(game_version)));
  auto pieces = split(game_version, '.');
  if (pieces.size() < 2 || pieces.size() > 3 || !std::ranges::all_of(pieces, all_digits)) return unsupported;
  const bool one = pieces[0] == "1";
  if (pieces.size() == 2) return one ? fmt::format("{}.0.", pieces[1]) : fmt::format("{}.{}.0.", pieces[0], pieces[1]);
  return one ? fmt::format("{}.{}.", pieces[1], pieces[2])
             : fmt::format("{}.{}.{}.", pieces[0], pieces[1], pieces[2]);
}

Result<std::string> pick_neoforge_version(const std::vector<std::string>& versions, const std::string& game_version) {
  const auto prefix = TRY(neoforge_prefix(game_version));
  std::vector<std::string> kept;
  for (const auto& version : versions)
    if (version.starts_with(prefix)) kept.push_back(version);
  if (kept.empty()) return fail(fmt::format("NeoForge doesn't support Minecraft {}", bounded_text(game_version)));
  // 21.1.77-beta and 21.1.77 have equal keys, so the stable sort leaves them in document order.
  std::ranges::stable_sort(kept, {}, [](const std::string& version) { return version_key(version); });
  // Searching from the newest back, 21.1.77 is chosen even when 21.1.78-beta follows it. A version
  // with "-" is returned only when no other kind was kept.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    if (it->find('-') == std::string::npos) return *it;
  return kept.back();
}

}  // namespace launcher::minecraft::forge
