// The catalog: what the backend says about itself. One record family, read
// by the strict record rules (a Profile only as an object, keeping the card
// keys it does not name) and written in three forms: compact text for the
// pages, pretty text for catalog.json, and a JSON value for comparisons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "records/record.h"
#include "server/catalog_presence.h"

namespace launcher::server {

struct Link {
  std::string label;
  std::string url;
  std::string icon;
};

struct AuthOptions {
  bool password = false;
  bool offline = false;
  bool microsoft = false;
  std::optional<std::string> microsoftClientId;
};

// One playable entry. The card keys the pages show (tagline, art, hue, ...)
// travel in `extra`, ordered by key, nulls included.
struct Profile {
  std::string id;
  std::string name;
  std::string gameVersion;
  std::string loader;
  std::optional<std::string> loaderVersion;
  std::optional<std::string> address;
  records::Extra extra;
};

struct AgentFile {
  std::string file;
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
};

struct Agents {
  std::optional<AgentFile> authlib;
  std::optional<AgentFile> legacy;
};

struct OnlineMode {
  Agents agents;
};

struct Catalog {
  std::uint64_t revision = 0;
  std::string name;
  std::vector<Link> links;
  AuthOptions auth;
  std::vector<nlohmann::json> news;
  std::vector<Profile> profiles;
  std::optional<std::string> serverUrl;
  std::vector<std::string> mirrors;
  std::optional<nlohmann::json> update;
  std::optional<Config> discord;
  std::optional<OnlineMode> onlineMode;
  bool curseforge = false;
  std::string source;               // "server", "cache" or "bundled"
  std::optional<std::string> base;  // the base address that served it
};

// One JSON value with white space around it only; the failure is the
// reader's description with its line and column. The catalog's name and its
// profiles' names are cut to their first 40 characters.
Result<Catalog> parse_catalog(std::string_view text);

// Compact text: all fourteen members in order, absent ones as null.
std::string catalog_json(const Catalog& catalog);

// The text of catalog.json: the same members, two-space indentation.
std::string catalog_pretty_json(const Catalog& catalog);

// The catalog as a JSON value with revision, source and base neutralised,
// so that two catalogs compare equal exactly when nothing else differs.
nlohmann::json catalog_to_value(const Catalog& catalog);

nlohmann::json profile_to_value(const Profile& profile);

// A card key's value, or null when the profile has none.
const nlohmann::json* find_extra(const Profile& profile, std::string_view key);

}  // namespace launcher::server

template <>
inline constexpr auto launcher::records::describe<launcher::server::Link> =
    record<server::Link>("Link", required("label", &server::Link::label), required("url", &server::Link::url),
                         member("icon", &server::Link::icon));

template <>
inline constexpr auto launcher::records::describe<launcher::server::AuthOptions> =
    record<server::AuthOptions>("AuthOptions", member("password", &server::AuthOptions::password),
                                member("offline", &server::AuthOptions::offline),
                                member("microsoft", &server::AuthOptions::microsoft),
                                member("microsoftClientId", &server::AuthOptions::microsoftClientId));

template <>
inline constexpr auto launcher::records::describe<launcher::server::Profile> =
    record<server::Profile>("Profile", required("id", &server::Profile::id), required("name", &server::Profile::name),
                            required("gameVersion", &server::Profile::gameVersion),
                            required("loader", &server::Profile::loader),
                            member("loaderVersion", &server::Profile::loaderVersion),
                            member("address", &server::Profile::address))
        .object_only()
        .keep_unknown(&server::Profile::extra);

template <>
inline constexpr auto launcher::records::describe<launcher::server::AgentFile> =
    record<server::AgentFile>("AgentFile", member("file", &server::AgentFile::file),
                              member("url", &server::AgentFile::url), member("sha1", &server::AgentFile::sha1),
                              member("size", &server::AgentFile::size));

template <>
inline constexpr auto launcher::records::describe<launcher::server::Agents> = record<server::Agents>(
    "Agents", member("authlib", &server::Agents::authlib), member("legacy", &server::Agents::legacy));

template <>
inline constexpr auto launcher::records::describe<launcher::server::OnlineMode> =
    record<server::OnlineMode>("OnlineMode", member("agents", &server::OnlineMode::agents));

template <>
inline constexpr auto launcher::records::describe<launcher::server::Catalog> = record<server::Catalog>(
    "Catalog", member("revision", &server::Catalog::revision), required("name", &server::Catalog::name),
    member("links", &server::Catalog::links), member("auth", &server::Catalog::auth),
    member("news", &server::Catalog::news), member("profiles", &server::Catalog::profiles),
    member("serverUrl", &server::Catalog::serverUrl), member("mirrors", &server::Catalog::mirrors),
    member("update", &server::Catalog::update), member("discord", &server::Catalog::discord),
    member("onlineMode", &server::Catalog::onlineMode), member("curseforge", &server::Catalog::curseforge),
    member("source", &server::Catalog::source), member("base", &server::Catalog::base));
