// The editor's mod search, version lists, adding a mod with its
// dependencies, and game and loader versions: all answered by the backend
// and handed to the pages as it sent them. The first three need a server
// account's token; the last two are public.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "server/server_state.h"

namespace launcher::packs {

inline constexpr const char* kModsNeedAccount = "Sign in with a server account to find mods";

// "curseforge" only for exactly that text; "modrinth" otherwise.
std::string mod_source(const std::optional<std::string>& source);

// application/x-www-form-urlencoded pairs, in the given order.
std::string mod_query(const std::vector<std::pair<std::string, std::string>>& pairs);

// The backend token of a password account, or kModsNeedAccount.
Result<server::SessionToken> require_mod_account(const App& app);

runtime::Task<Result<nlohmann::json>> pack_search(App app, std::string query_text, std::string mc,
                                                  std::string loader, std::optional<std::string> source);
runtime::Task<Result<nlohmann::json>> pack_mod_versions(App app, std::string project, std::string mc,
                                                        std::string loader, std::optional<std::string> source);
runtime::Task<Result<nlohmann::json>> pack_add_mod(App app, std::string version_id, std::string mc,
                                                   std::string loader, std::vector<std::string> present,
                                                   std::optional<std::string> source,
                                                   std::optional<std::string> project_id);
runtime::Task<Result<nlohmann::json>> game_versions(App app);
runtime::Task<Result<nlohmann::json>> loader_versions(App app, std::string loader, std::string mc);

}  // namespace launcher::packs
