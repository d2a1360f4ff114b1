/*
 * Turns packs into catalog profiles, so that own packs and friends' packs can be listed and
 * launched like catalog entries. pack_profile builds the card, taking its fingerprint from
 * pack_hash and its size from mods_mb, and both the lookup and PackListing get their pack cards
 * through it. Lookup asks the cached catalog before the pack lists; listing works on its own
 * copies of both lists, so a change made meanwhile does not disturb it.
 */
#include "packs/pack_profile.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "packs/packs_state.h"
#include "platform/digest.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::packs {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string owner_label(const Pack& pack, bool own) {
  if (own) return "You";
  return pack.ownerName.value_or("A friend");
}

// A shared pack under an id the own list already holds would be a second
// card with that id, which the pages and find_pack cannot tell apart; the
// player's own pack keeps the id. So does the first of two shared ones.
std::vector<Pack> without_taken_ids(std::vector<Pack> shared, const std::vector<Pack>& own) {
  std::set<std::string> taken;
  for (const auto& pack : own) taken.insert(pack.id);
  // insert answers false for an id already in the set, so one call both tests a pack and records
  // its id: own {a} with shared {a, b, b} keeps a single b.
  std::erase_if(shared, [&](const Pack& pack) { return !taken.insert(pack.id).second; });
  return shared;
}

}  // namespace

std::string pack_hash(const Pack& pack) {
  std::vector<std::string> digests;
  for (const auto& mod : pack.mods)
    if (mod.source != kLocalSource) digests.push_back(mod.sha1);
  // Sorted so that the order in which mods were added does not change the hash.
  std::sort(digests.begin(), digests.end());
  std::string joined;
  for (std::size_t i = 0; i < digests.size(); ++i) {
    if (i) joined += ',';
    joined += digests[i];
  }
  auto text = fmt::format("{}|{}|{}|{}", pack.gameVersion, pack.loader, pack.loaderVersion, joined);
  return platform::sha1_hex(text).substr(0, 16);
}

std::uint64_t mods_mb(const Pack& pack) {
  // Summed in whole MiB and remainder so that no sum of 64-bit sizes overflows.
  std::uint64_t whole = 0;
  std::uint64_t rest = 0;
  for (const auto& mod : pack.mods) {
    // Two mods of 1.5 MiB: the first leaves whole 1 and rest 0.5 MiB, the second brings them to 2
    // and 1 MiB, and the carry gives 3 and 0. Rounding each mod up would give 4.
    whole += mod.size / kMiB;
    rest += mod.size % kMiB;
    whole += rest / kMiB;
    rest %= kMiB;
  }
  return whole + (rest ? 1 : 0);
}

server::Profile pack_profile(const Pack& pack, bool own) {
  server::Profile card;
  card.id = pack.id;
  card.name = pack.name;
  card.gameVersion = pack.gameVersion;
  card.loader = pack.loader;
  if (!pack.loaderVersion.empty()) card.loaderVersion = pack.loaderVersion;
  const std::uint64_t mb = mods_mb(pack);
  auto& extra = card.extra;
  extra["tagline"] = fmt::format("By {} \u00b7 {} mods", owner_label(pack, own), pack.mods.size());
  extra["description"] = pack.description;
  extra["category"] = own ? "My modpacks" : "Shared with you";
  extra["art"] = card_art(pack.art);
  // A friend's pack has not been through normalise_pack, so its hue may be 360 or more: 725
  // becomes 5.
  extra["hue"] = pack.hue % 360;
  extra["enabled"] = true;
  extra["modCount"] = pack.mods.size();
  extra["modsMb"] = mb;
  extra["downloadMb"] = mb;
  extra["playersOnline"] = 0;
  extra["pingMs"] = 0;
  extra["packHash"] = pack_hash(pack);
  extra["playerPack"] = true;
  extra["own"] = own;
  extra["shared"] = pack.shared;
  extra["ownerName"] = pack.ownerName ? nlohmann::json(*pack.ownerName) : nlohmann::json(nullptr);
  extra["tags"] = nlohmann::json::array();
  return card;
}

std::optional<server::Profile> find_profile(const App& app, std::string_view id) {
  auto found = find_playable(app, id);
  if (!found) return std::nullopt;
  return std::move(found->profile);
}

std::optional<Playable> find_playable(const App& app, std::string_view id) {
  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  for (const auto& profile : catalog->profiles)
    if (profile.id == id) return Playable{profile, std::nullopt};
  if (auto found = find_pack(app, id)) {
    // Built before found is moved into the answer, because the card reads the pack inside it.
    auto card = pack_profile(found->pack, found->own);
    return Playable{std::move(card), std::move(found)};
  }
  return std::nullopt;
}

// shared_ is built from own_, so own_ has to stay declared before it in the class: members are
// initialised in declaration order.
PackListing::PackListing(std::vector<Pack> own, std::vector<Pack> shared)
    : own_(std::move(own)), shared_(without_taken_ids(std::move(shared), own_)) {}

std::optional<nlohmann::json> PackListing::next_pack_profile() {
  while (index_ < own_.size() + shared_.size()) {
    const bool own = index_ < own_.size();
    const Pack& pack = own ? own_[index_] : shared_[index_ - own_.size()];
    // Moved on before the conversion, so a card that throws is skipped and not tried again
    // forever.
    ++index_;
    // Text that is not UTF-8 cannot become a JSON value; such a card is left out.
    try {
      // dump is called for its check: a JSON value takes any bytes as text and throws only when
      // written out.
      auto value = server::profile_to_value(pack_profile(pack, own));
      (void)value.dump();
      return value;
    } catch (const nlohmann::json::exception&) {
    }
  }
  return std::nullopt;
}

Result<nlohmann::json> packs_list(const App& app) {
  PackListing listing(load_own_packs(app), app.state<Packs>().shared());
  auto cards = nlohmann::json::array();
  while (auto card = listing.next_pack_profile()) cards.push_back(std::move(*card));
  return cards;
}

Result<commands::JsonText> pack_get(const App& app, std::string id) {
  for (const auto& pack : load_own_packs(app))
    if (pack.id == id) return commands::JsonText{pack_json(pack)};
  return fail("That modpack isn't yours");
}

}  // namespace launcher::packs
