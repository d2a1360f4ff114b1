// The authentication agent of a server account: a jar the backend serves that
// the game loads so that it signs in against the backend instead of the
// publisher's services.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "auth/launch_credentials.h"
#include "core/app.h"
#include "minecraft/download/download_item.h"
#include "minecraft/meta/version_json.h"
#include "runtime/runtime.h"
#include "server/catalog_records.h"

namespace launcher::launch {

struct AuthAgent {
  download::DownloadItem item;
  std::vector<std::string> jvm_args;
};

// The agent file to use, when the entry for the version's kind is usable:
// "authlib" when the version carries the game's authentication library,
// else "legacy".
std::optional<server::AgentFile> pick_agent_file(const server::OnlineMode& online,
                                                 const minecraft::meta::VersionJson& version);

// The agent of this launch, or none: only for an account with a server
// token, under a catalog with an online mode and a base; a failed prefetch
// of the authlib kind means no agent. Nothing is reported either way.
runtime::Task<std::optional<AuthAgent>> choose_auth_agent(App app, auth::LaunchCredentials credentials,
                                                          minecraft::meta::VersionJson version,
                                                          std::filesystem::path game_folder);

}  // namespace launcher::launch
