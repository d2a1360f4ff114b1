/*
 * Saves and deletes the player's own packs and keeps the backend's copy of shared ones in step. A
 * save normalises the pack, takes the change permit, loads the own list to learn whether the pack
 * is stored and shared, sends a request if sharing is involved, and edits packs.json last. A
 * delete follows the same path without the normalising. The permit lives in a local until the
 * coroutine ends, so whole runs follow one another within this process.
 */
#include "packs/pack_save.h"

#include <chrono>

#include <fmt/format.h>

#include "packs/packs_state.h"
#include "platform/digest.h"
#include "platform/random.h"
#include "server/backend_requests.h"

namespace launcher::packs {
namespace {

// A stored pack whose id this program would never have made is not put into
// a request path; the backend cannot hold it under that id either.
constexpr const char* kUnknownPack = "Unknown modpack";

bool is_loader(std::string_view loader) {
  return loader == "Vanilla" || loader == "Fabric" || loader == "Quilt" || loader == "Forge" ||
         loader == "NeoForge";
}

// The id goes into the path unescaped, so both callers test it with is_pack_id first, which lets
// no slash or other separator through.
std::string pack_path(const std::string& id) { return "/api/packs/" + id; }

// packs.json is read and written (with an fsync) on the blocking pool.
runtime::Task<std::vector<Pack>> load_own_packs_off_worker(App app) {
  auto load = [app] { return load_own_packs(app); };
  co_return co_await runtime::run_blocking(std::move(load));
}

using OwnChange = std::function<Result<bool>(std::vector<Pack>&)>;

// The change is made to packs.json as it is when the write comes, not to the
// list loaded before the backend request: another instance on the same data
// folder may have saved in between.
runtime::Task<Result<void>> change_own_packs_off_worker(App app, OwnChange change) {
  auto save = [app, change = std::move(change)] { return change_own_packs(app, change); };
  co_return co_await runtime::run_blocking(std::move(save));
}

}  // namespace

// Six random bytes in hex give twelve characters, so a new id has the 14 that is_pack_id asks for,
// "p-" included.
SaveSources system_save_sources() {
  return {.now_seconds =
              [] {
                auto since = std::chrono::system_clock::now().time_since_epoch();
                auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
                // A clock set before 1970 gives a negative count, which would turn into a huge
                // unsigned number; it becomes 0.
                return seconds > 0 ? static_cast<std::uint64_t>(seconds) : std::uint64_t{0};
              },
          .new_pack_id = [] { return "p-" + platform::hex_lower(platform::random_bytes(6)); }};
}

Result<Pack> normalise_pack(Pack pack, std::uint64_t now_seconds) {
  // Trimming comes before the test for an empty name, so a name of nothing but spaces is refused
  // too.
  bound_pack_texts(pack);
  if (pack.name.empty()) return fail("Give the modpack a name");
  if (!is_loader(pack.loader)) return fail("Pick Fabric, Quilt, Forge or NeoForge");
  if (pack.gameVersion.empty()) return fail("Pick a Minecraft version");
  if (pack.loader == "Vanilla") pack.mods.clear();
  pack.art = card_art(pack.art);
  pack.hue %= 360;
  pack.owner.clear();
  pack.ownerName.reset();
  pack.updated = now_seconds;
  return pack;
}

nlohmann::json share_body(const Pack& pack) {
  auto body = pack_to_value(pack);
  auto mods = nlohmann::json::array();
  for (const auto& mod : pack.mods)
    if (mod.source != kLocalSource) mods.push_back(pack_mod_to_value(mod));
  // Only the JSON value loses the local mods; the pack itself keeps them for packs.json.
  body["mods"] = std::move(mods);
  return body;
}

runtime::Task<Result<commands::JsonText>> pack_save(App app, Pack pack) {
  return pack_save_with(std::move(app), std::move(pack), system_save_sources());
}

runtime::Task<Result<commands::JsonText>> pack_save_with(App app, Pack pack, SaveSources sources) {
  auto normalised = normalise_pack(std::move(pack), sources.now_seconds());
  Pack saved = CO_TRY(std::move(normalised));

  auto permit = co_await app.state<Packs>().change_permit();
  auto own = co_await load_own_packs_off_worker(app);
  std::optional<std::size_t> position;
  for (std::size_t i = 0; i < own.size(); ++i)
    if (own[i].id == saved.id) {
      position = i;
      break;
    }
  // Read from the stored pack, not the edited one, because it tells whether the backend has a copy
  // to withdraw. Shared before but not now sends DELETE, shared now sends PUT, and neither sends
  // nothing.
  const bool stored_shared = position && own[*position].shared;
  // An id missing from the own list is replaced even when it is not empty, so a pack saved under a
  // friend's id becomes a new one.
  if (!position) saved.id = sources.new_pack_id();

  if (stored_shared || saved.shared) {
    auto token = server::session_token(app);
    if (!token) co_return fail(kShareNeedsAccount);
    if (!is_pack_id(saved.id)) co_return fail(kUnknownPack);
    auto& server = app.state<server::Server>();
    std::optional<nlohmann::json> body;
    if (saved.shared) body = share_body(saved);
    auto sent = co_await server::api_request(server, app, saved.shared ? "PUT" : "DELETE", pack_path(saved.id),
                                             std::move(token), std::move(body));
    CO_TRY(std::move(sent));
  }

  // Looks the id up again because position belongs to the list loaded earlier. A stored pack keeps
  // its place in the list; one that another instance removed meanwhile is appended.
  OwnChange put = [saved](std::vector<Pack>& packs) -> Result<bool> {
    auto it = std::find_if(packs.begin(), packs.end(), [&](const Pack& pack) { return pack.id == saved.id; });
    if (it != packs.end()) *it = saved;
    else packs.push_back(saved);
    return true;
  };
  auto stored = co_await change_own_packs_off_worker(app, std::move(put));
  if (!stored) co_return fail(stored.error());
  co_return commands::JsonText{pack_json(saved)};
}

runtime::Task<Result<std::nullptr_t>> pack_delete(App app, std::string id) {
  auto permit = co_await app.state<Packs>().change_permit();
  auto own = co_await load_own_packs_off_worker(app);
  auto it = std::find_if(own.begin(), own.end(), [&](const Pack& pack) { return pack.id == id; });
  if (it == own.end()) co_return nullptr;
  // Unlike a save, a delete goes on without a token or with an id of another form: it then sends
  // no request and changes only packs.json.
  if (it->shared && is_pack_id(it->id)) {
    if (auto token = server::session_token(app)) {
      auto& server = app.state<server::Server>();
      auto sent = co_await server::api_request(server, app, "DELETE", pack_path(it->id), std::move(token),
                                               std::nullopt);
      CO_TRY(std::move(sent));
    }
  }
  OwnChange remove = [id](std::vector<Pack>& packs) -> Result<bool> {
    auto found = std::find_if(packs.begin(), packs.end(), [&](const Pack& pack) { return pack.id == id; });
    // Another instance has already removed the pack: false leaves the file unwritten, and the
    // delete still succeeds.
    if (found == packs.end()) return false;
    packs.erase(found);
    return true;
  };
  auto stored = co_await change_own_packs_off_worker(app, std::move(remove));
  if (!stored) co_return fail(stored.error());
  co_return nullptr;
}

}  // namespace launcher::packs
