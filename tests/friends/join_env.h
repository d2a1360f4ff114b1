// The friends side with what joining needs around it: a catalog with two
// profiles, the packs and launch states, the companion-mod channel (a test
// mod can connect to it) and a scripted friends service.
#pragma once

#include <memory>
#include <string>

#include "friends/friends_env.h"
#include "friends/friends_lifecycle.h"
#include "friends/friends_messages.h"
#include "friends/scripted_service.h"
#include "http/shared_client.h"
#include "ipc/ipc.h"
#include "folder_use/game_folder_use.h"
#include "launch/launch_state.h"
#include "main/room_hooks.h"
#include "packs/packs_state.h"
#include "server/catalog_refresh.h"
#include "support/held_catalog.h"
#include "support/loopback_client.h"

namespace launcher::friends::test {

class JoinEnv {
 public:
  explicit JoinEnv(std::optional<std::string> base = std::nullopt,
                   FriendsOptions options = {.timings = fast_timings()})
      : env(base, std::move(options)) {
    server::Catalog catalog;
    catalog.name = "Hearthlode";
    catalog.base = base;
    catalog.source = "server";
    for (auto [id, name] : {std::pair{"aurora", "Aurora Survival"}, std::pair{"islands", "Sky Islands"}}) {
      server::Profile profile;
      profile.id = id;
      profile.name = name;
      profile.gameVersion = "1.20.1";
      profile.loader = "fabric";
      catalog.profiles.push_back(profile);
    }
    catalog.profiles[0].extra["packHash"] = "hash-aurora";
    launcher::test::hold_catalog(*env.server, std::move(catalog));
    env.app.manage(std::make_shared<http::SharedClient>());
    packs::register_packs(env.app);
    env.app.manage(std::make_shared<folder_use::GameFolderUse>());
    env.app.manage(std::make_shared<launch::LaunchState>(launch::LaunchTimings{}, startup::launch_hooks()));
    ipc::open_ipc(env.app, startup::ipc_hooks(),
                  {.auth_timeout = std::chrono::seconds(2), .accept_retry = std::chrono::milliseconds(5)});
  }

  Friends& friends() { return env.friends(); }
  // A message from the friends service, handled as the connection would.
  void handle(nlohmann::json message) { env.run(handle_friends_message(friends(), env.app, std::move(message))); }
  launch::LaunchState& launch() { return env.app.state<launch::LaunchState>(); }
  folder_use::GameFolderUse& folder_use() { return env.app.state<folder_use::GameFolderUse>(); }

  // A companion mod that has authenticated and read its welcome.
  std::unique_ptr<launcher::test::LoopbackClient> mod() {
    auto& ipc = env.app.state<ipc::Ipc>();
    auto client = std::make_unique<launcher::test::LoopbackClient>(ipc.port());
    client->send_line(nlohmann::json{{"type", "auth"}, {"token", ipc.token()}}.dump());
    client->read_line();
    return client;
  }

  void run_game(const std::string& id) {
    RunningGame game;
    for (const auto& profile : server::cached_catalog(*env.server, env.app)->profiles)
      if (profile.id == id) game.profile = profile;
    friends().running_game.set(game);
  }

  std::vector<nlohmann::json> payloads(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : env.events->named(name)) out.push_back(e.payload);
    return out;
  }

  FriendsEnv env;
};

}  // namespace launcher::friends::test
