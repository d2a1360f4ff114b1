// The editor's saving and deleting of the player's own packs, with sharing
// through the backend: a pack that is or was shared is published (PUT) or
// withdrawn (DELETE) before packs.json changes, and a failed request leaves
// packs.json as it was.
#pragma once

#include <functional>
#include <string>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "packs/pack_records.h"
#include "runtime/runtime.h"

namespace launcher::packs {

inline constexpr const char* kShareNeedsAccount = "Sign in with a server account to share modpacks";

// The clock and the id source of a save; tests fix them.
struct SaveSources {
  std::function<std::uint64_t()> now_seconds;
  std::function<std::string()> new_pack_id;
};
SaveSources system_save_sources();

// The pack as it will be stored, or the first rule it breaks.
Result<Pack> normalise_pack(Pack pack, std::uint64_t now_seconds);

// The body of a share request: the pack's value with its local mods left out.
nlohmann::json share_body(const Pack& pack);

runtime::Task<Result<commands::JsonText>> pack_save(App app, Pack pack);
runtime::Task<Result<commands::JsonText>> pack_save_with(App app, Pack pack, SaveSources sources);
runtime::Task<Result<std::nullptr_t>> pack_delete(App app, std::string id);

}  // namespace launcher::packs
