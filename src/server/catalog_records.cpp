#include "server/catalog_records.h"

#include "core/shown_text.h"

namespace launcher::server {
namespace {

// The pages show these names on cards, in the brand and in sentences.
void cut_name(std::string& name) { name = shown_name(name); }

// A news item's tag is a filter chip and its date sits beside its title; the
// title and body wrap, and the pages cut them where they show a preview.
void cut_news_labels(nlohmann::json& item) {
  cut_shown_name(item, "tag");
  cut_shown_name(item, "date");
}

}  // namespace

Result<Catalog> parse_catalog(std::string_view text) {
  auto catalog = records::parse<Catalog>(text);
  if (!catalog) return catalog;
  cut_name(catalog->name);
  for (auto& link : catalog->links) cut_name(link.label);
  for (auto& profile : catalog->profiles) cut_name(profile.name);
  for (auto& item : catalog->news) cut_news_labels(item);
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
