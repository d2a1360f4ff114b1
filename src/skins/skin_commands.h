// The page commands of the skin editor: the player's own textures (backend
// password accounts only), another player's, and the game's default skins.
// Each answers the textures object with image data filled in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "server/server_state.h"

namespace launcher::skins {

using Bytes = std::vector<std::uint8_t>;

// The backend token, or "Skins are for accounts on this server".
Result<server::SessionToken> require_server_account(const App& app);

runtime::Task<Result<nlohmann::json>> textures_mine(App app);
runtime::Task<Result<nlohmann::json>> textures_of(App app, std::string uuid);
runtime::Task<Result<nlohmann::json>> skin_upload(App app, Bytes png, std::string model);
runtime::Task<Result<nlohmann::json>> skin_model_change(App app, std::string model);
runtime::Task<Result<nlohmann::json>> skin_delete(App app);
runtime::Task<Result<nlohmann::json>> cape_upload(App app, Bytes png);
runtime::Task<Result<nlohmann::json>> cape_delete(App app);

}  // namespace launcher::skins
