#include "server/catalog_records.h"

namespace launcher::server {

Result<Catalog> parse_catalog(std::string_view text) { return records::parse<Catalog>(text); }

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
