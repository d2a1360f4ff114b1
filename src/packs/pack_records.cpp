#include "packs/pack_records.h"

namespace launcher::packs {

Result<std::vector<Pack>> packs_from_json_text(std::string_view text) {
  return records::parse<std::vector<Pack>>(text);
}

std::vector<Pack> shared_packs_from_value(const nlohmann::json& array) {
  std::vector<Pack> kept;
  if (!array.is_array()) return kept;
  for (const auto& element : array) {
    auto pack = records::from_value<Pack>(element);
    if (pack && is_pack_id(pack->id)) kept.push_back(std::move(*pack));
  }
  return kept;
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
