#include "server/catalog_records.h"

#include "core/utf8.h"

namespace launcher::server {
namespace {

// The pages show these names on cards, in the brand and in sentences, and a
// name of any length would cost them in proportion (a logo draws each
// letter). A longer one is cut rather than refused: one over-long name must
// not cost the player the whole catalog.
constexpr std::size_t kCatalogNameChars = 40;

void cut_name(std::string& name) { name = std::string(first_chars(name, kCatalogNameChars)); }

}  // namespace

Result<Catalog> parse_catalog(std::string_view text) {
  auto catalog = records::parse<Catalog>(text);
  if (!catalog) return catalog;
  cut_name(catalog->name);
  for (auto& profile : catalog->profiles) cut_name(profile.name);
  return catalog;
}

std::string catalog_json(const Catalog& catalog) { return records::to_compact(catalog); }

std::string catalog_pretty_json(const Catalog& catalog) { return records::to_pretty(catalog); }

nlohmann::json catalog_to_value(const Catalog& catalog) {
  // Neutralised in the value, so that the catalog itself is never copied.
  auto value = records::to_value(catalog);
  value["revision"] = 0;
  value["source"] = "";
  value["base"] = nullptr;
  return value;
}

nlohmann::json profile_to_value(const Profile& profile) { return records::to_value(profile); }

const nlohmann::json* find_extra(const Profile& profile, std::string_view key) {
  auto it = profile.extra.find(std::string(key));
  return it == profile.extra.end() ? nullptr : &it->second;
}

}  // namespace launcher::server
