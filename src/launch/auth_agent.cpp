#include "launch/auth_agent.h"

#include <fmt/format.h>

#include "core/safe_path.h"
#include "launch/game_args.h"
#include "platform/base64.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"

namespace launcher::launch {

namespace {

bool usable_agent_file(const server::AgentFile& file) {
  return is_plain_name(file.file) && file.file.find("..") == std::string::npos && file.file.ends_with(".jar") &&
         file.url.starts_with("/agents/");
}

bool carries_authlib(const minecraft::meta::VersionJson& version) {
  for (const auto& library : version.libraries)
    if (library.name.starts_with("com.mojang:authlib:")) return true;
  return false;
}

}  // namespace

std::optional<server::AgentFile> pick_agent_file(const server::OnlineMode& online,
                                                 const minecraft::meta::VersionJson& version) {
  const auto& entry = carries_authlib(version) ? online.agents.authlib : online.agents.legacy;
  if (!entry || !usable_agent_file(*entry)) return std::nullopt;
  return entry;
}

runtime::Task<std::optional<AuthAgent>> choose_auth_agent(App app, auth::LaunchCredentials credentials,
                                                          minecraft::meta::VersionJson version,
                                                          std::filesystem::path game_folder) {
  auto& server = app.state<server::Server>();
  const auto catalog = server::cached_catalog(server, app);
  if (!credentials.server_token || !catalog->onlineMode || !catalog->base) co_return std::nullopt;
  const std::string base = *catalog->base;
  auto file = pick_agent_file(*catalog->onlineMode, version);
  if (!file) co_return std::nullopt;

  const auto path = game_folder / "agents" / file->file;
  AuthAgent agent{download::new_download_item(base + file->url, game_folder / "agents", path, file->sha1, file->size),
                  {}};
  if (carries_authlib(version)) {
    auto asking = server::api_get_public(server, app, "/api/yggdrasil");
    auto answer = co_await std::move(asking);
    if (!answer) co_return std::nullopt;
    agent.jvm_args = {fmt::format("-javaagent:{}={}/api/yggdrasil", path_text(path), base),
                      fmt::format("-Dauthlibinjector.yggdrasil.prefetched={}", platform::base64_encode(answer->dump()))};
  } else {
    agent.jvm_args = {fmt::format("-javaagent:{}={}", path_text(path), base)};
  }
  co_return agent;
}

}  // namespace launcher::launch
