// A modpack and its mods, with every form they are read and written in:
// packs.json (pretty), the compact text the pages receive, and JSON values
// with sorted keys for request bodies. Every key is optional when read;
// a key given twice, a null where a text belongs or a number out of range
// makes the record unreadable, and one unreadable mod spoils its pack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "records/record.h"

namespace launcher::packs {

struct PackMod {
  std::string id;
  std::string name;
  std::string fileName;
  std::string version;
  std::string source;  // "local" for the player's own files; anything else is a host's
  std::optional<std::string> projectId;
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  std::optional<std::string> icon;
  std::optional<std::string> dependencyOf;

  bool operator==(const PackMod&) const = default;
};

struct Pack {
  std::string id;
  std::string name;
  std::string description;
  std::string gameVersion;
  std::string loader;
  std::string loaderVersion;
  std::string art;
  std::uint16_t hue = 0;
  std::vector<PackMod> mods;
  bool shared = false;  // the player shares it; false on every pack received from a friend
  bool allFriends = false;
  std::vector<std::string> with;
  std::uint64_t updated = 0;
  std::string owner;  // empty for the player's own packs
  std::optional<std::string> ownerName;

  bool operator==(const Pack&) const = default;
};

inline constexpr std::string_view kLocalSource = "local";

// The text of packs.json: one array of packs, nothing else around it but
// white space (no byte-order mark).
Result<std::vector<Pack>> packs_from_json_text(std::string_view text);

// The packs of the backend's array that read and carry a pack id, in order,
// their texts bounded as a pack keeps them (bound_pack_texts); the others are
// dropped without a word.
std::vector<Pack> shared_packs_from_value(const nlohmann::json& array);

// The texts a pack keeps, whoever wrote them: the name and the description
// trimmed of Unicode white space and cut to their first 40 and 300
// characters, the owner's name cut to 40. A cut never splits a character.
void bound_pack_texts(Pack& pack);

nlohmann::json pack_to_value(const Pack& pack);
nlohmann::json pack_mod_to_value(const PackMod& mod);
std::string pack_json(const Pack& pack);
std::string pack_mods_json(const std::vector<PackMod>& mods);

// The art a card shows: one of the four pictures, else "aurora".
std::string card_art(std::string_view art);

// "p-" and twelve characters a-z or 0-9.
bool is_pack_id(std::string_view text);

}  // namespace launcher::packs

template <>
inline constexpr auto launcher::records::describe<launcher::packs::PackMod> =
    record<packs::PackMod>("PackMod", member("id", &packs::PackMod::id), member("name", &packs::PackMod::name),
                           member("fileName", &packs::PackMod::fileName),
                           member("version", &packs::PackMod::version), member("source", &packs::PackMod::source),
                           member("projectId", &packs::PackMod::projectId), member("url", &packs::PackMod::url),
                           member("sha1", &packs::PackMod::sha1), member("size", &packs::PackMod::size),
                           member("icon", &packs::PackMod::icon),
                           member("dependencyOf", &packs::PackMod::dependencyOf))
        .object_only();

template <>
inline constexpr auto launcher::records::describe<launcher::packs::Pack> =
    record<packs::Pack>("Pack", member("id", &packs::Pack::id), member("name", &packs::Pack::name),
                        member("description", &packs::Pack::description),
                        member("gameVersion", &packs::Pack::gameVersion), member("loader", &packs::Pack::loader),
                        member("loaderVersion", &packs::Pack::loaderVersion), member("art", &packs::Pack::art),
                        member("hue", &packs::Pack::hue), member("mods", &packs::Pack::mods),
                        member("shared", &packs::Pack::shared), member("allFriends", &packs::Pack::allFriends),
                        member("with", &packs::Pack::with), member("updated", &packs::Pack::updated),
                        member("owner", &packs::Pack::owner), member("ownerName", &packs::Pack::ownerName))
        .object_only();
