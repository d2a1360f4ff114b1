// Packs shown and launched as catalog profiles: the card of a pack with its
// packHash (which friends' launchers compute too, so it must not drift), the
// lookup of any playable entry by id, and the listing of all pack cards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "packs/pack_records.h"
#include "packs/packs_state.h"
#include "server/catalog_records.h"

namespace launcher::packs {

// First 16 hex digits of SHA-1("{gameVersion}|{loader}|{loaderVersion}|{sha1s}")
// where sha1s are the non-local mods' digests, sorted and joined by ",".
std::string pack_hash(const Pack& pack);

// Total size of the mods in MiB, rounded up.
std::uint64_t mods_mb(const Pack& pack);

// own: the pack is from the player's own list. A shared pack is a friend's
// whatever its owner field says, even when the backend leaves it empty.
server::Profile pack_profile(const Pack& pack, bool own);

// Catalog profiles first, then own packs, then shared packs.
std::optional<server::Profile> find_profile(const App& app, std::string_view id);

// What a launch plays: the card find_profile answers and, when the card is
// a pack's, that pack as it was when the card was made, so that the whole
// launch works from one version of it.
struct Playable {
  server::Profile profile;
  std::optional<FoundPack> pack;
};
std::optional<Playable> find_playable(const App& app, std::string_view id);

// Walks the own list and then the shared list, one card value at a time;
// a shared pack whose id an earlier pack holds is left out.
class PackListing {
 public:
  PackListing(std::vector<Pack> own, std::vector<Pack> shared);
  // The next card, or none at the end.
  std::optional<nlohmann::json> next_pack_profile();

 private:
  std::vector<Pack> own_;
  std::vector<Pack> shared_;
  std::size_t index_ = 0;
};

// Commands: every pack's card, own ones first; one own pack for the editor.
Result<nlohmann::json> packs_list(const App& app);
Result<commands::JsonText> pack_get(const App& app, std::string id);

}  // namespace launcher::packs
