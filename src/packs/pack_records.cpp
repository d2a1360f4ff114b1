#include "packs/pack_records.h"

#include "core/unicode_trim.h"
#include "core/utf8.h"

namespace launcher::packs {
namespace {

// A friend's pack is shown as the player's own are, so it is held to the
// same bounds: a name of any length from the backend would otherwise cost
// the pages in proportion to it.
constexpr std::size_t kNameChars = 40;
constexpr std::size_t kDescriptionChars = 300;

std::string first_trimmed(std::string_view text, std::size_t chars) {
  return std::string(first_chars(trim_unicode_space(text), chars));
}

}  // namespace

Result<std::vector<Pack>> packs_from_json_text(std::string_view text) {
  return records::parse<std::vector<Pack>>(text);
}

std::vector<Pack> shared_packs_from_value(const nlohmann::json& array) {
  std::vector<Pack> kept;
  if (!array.is_array()) return kept;
  for (const auto& element : array) {
    auto pack = records::from_value<Pack>(element);
    if (!pack || !is_pack_id(pack->id)) continue;
    bound_pack_texts(*pack);
    kept.push_back(std::move(*pack));
  }
  return kept;
}

void bound_pack_texts(Pack& pack) {
  pack.name = first_trimmed(pack.name, kNameChars);
  pack.description = first_trimmed(pack.description, kDescriptionChars);
  if (pack.ownerName) *pack.ownerName = std::string(first_chars(*pack.ownerName, kNameChars));
}

nlohmann::json pack_to_value(const Pack& pack) { return records::to_value(pack); }

nlohmann::json pack_mod_to_value(const PackMod& mod) { return records::to_value(mod); }

std::string pack_json(const Pack& pack) { return records::to_compact(pack); }

std::string pack_mods_json(const std::vector<PackMod>& mods) { return records::to_compact(mods); }

std::string card_art(std::string_view art) {
  if (art == "aurora" || art == "islands" || art == "arena" || art == "neon") return std::string(art);
  return "aurora";
}

bool is_pack_id(std::string_view text) {
  if (text.size() != 14 || !text.starts_with("p-")) return false;
  for (char c : text.substr(2))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace launcher::packs
