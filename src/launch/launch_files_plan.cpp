// The pipeline's middle: what the version asks for, the Java to run it with,
// the authentication agent, and what of it all is still missing on disk.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/unicode_trim.h"
#include "launch/auth_agent.h"
#include "launch/launch_context.h"
#include "launch/natives.h"
#include "minecraft/download/missing_downloads.h"
#include "minecraft/meta/asset_index.h"
#include "minecraft/meta/java_path_list.h"

namespace launcher::launch {

namespace meta = minecraft::meta;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// The asset index and its objects' downloads. The index read early is
// taken when it is this very one; else it is read now.
runtime::Task<Result<void>> plan_assets(LaunchContext& launch) {
  std::optional<meta::PlannedAssets> planned;
  if (launch.early_assets && launch.version.assetIndex) {
    auto taking = launch.early_assets->take(*launch.version.assetIndex);
    planned = co_await std::move(taking);
  }
  launch.early_assets.reset();
  if (!planned) {
    auto load_index = meta::load_asset_index(*launch.client, launch.version.assetIndex, launch.game_folder);
    auto loaded = co_await std::move(load_index);
    if (!loaded) co_return fail(std::move(loaded).error());
    planned = std::move(*loaded);
  }
  // Only the objects still missing are made into downloads: on a warm
  // launch that is next to none of thousands. The rest of the plan is
  // looked at later, with everything else the launch wants.
  auto looking = meta::missing_asset_objects(std::move(*planned));
  auto missing = co_await std::move(looking);
  add_asset_objects(launch.plan, launch.version.assetIndex->id, std::move(missing), launch.game_folder,
                    launch.endpoints);
  co_return Result<void>{};
}

// The player's own Java, or the managed runtime the version asks for.
runtime::Task<Result<void>> choose_java(LaunchContext& launch) {
  const auto java_path = trim_unicode_space(launch.settings.javaPath);
  if (!java_path.empty()) {
    launch.own_java = std::filesystem::path(std::string(java_path));
    co_return Result<void>{};
  }
  std::string component = launch.version.javaVersion ? launch.version.javaVersion->component
                                                     : std::string(minecraft::java::kDefaultRuntimeComponent);
  auto prepare = minecraft::java::prepare_java_runtime(*launch.client, launch.endpoints, launch.game_folder,
                                                       std::move(component));
  auto prepared = co_await std::move(prepare);
  if (!prepared) co_return fail(std::move(prepared).error());
  launch.runtime = std::move(*prepared);
  co_return Result<void>{};
}

}  // namespace

runtime::Task<Result<void>> plan_launch_files(LaunchContext& launch) {
  launch.stage("check", 6, "Planning downloads");
  auto plan = plan_version_files(launch.version, launch.game_folder, launch.vanilla_id, launch.rules, launch.endpoints,
                                 launch.forge ? &launch.forge->libraries : nullptr);
  if (!plan) co_return fail(std::move(plan).error());
  launch.plan = std::move(*plan);
  // Java would split a path holding its list separator in two and the game
  // would end at once without a word: refused now, before any download.
  auto class_path = meta::java_path_list(launch.plan.classpath, "class path");
  if (!class_path) co_return fail(std::move(class_path).error());
  launch.class_path = std::move(*class_path);
  if (auto listed = meta::java_path_list({natives_dir(launch.game_folder, launch.version.id)}, "library path");
      !listed)
    co_return fail(std::move(listed).error());
  // Neither waits for the other's documents: side by side, a first launch
  // starts its downloads sooner. They fill different parts of the context.
  auto assets = plan_assets(launch);
  auto java = choose_java(launch);
  auto together = std::move(assets) && std::move(java);
  auto both = co_await std::move(together);
  if (auto& planned = std::get<0>(both); !planned) co_return fail(std::move(planned).error());
  if (auto& chosen = std::get<1>(both); !chosen) co_return fail(std::move(chosen).error());

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  auto choose = choose_auth_agent(launch.app, launch.credentials, launch.version, launch.game_folder);
  auto agent = co_await std::move(choose);
  if (agent) {
    // The backend signs the game in: its token is the one the game shows.
    launch.credentials.access_token = *launch.credentials.server_token;
    launch.credentials.user_type = "mojang";
    launch.agent_args = std::move(agent->jvm_args);
  }

  launch.stage("check", 9, "Checking files");
  auto wanted = std::move(launch.plan.downloads);
  launch.plan.downloads.clear();
  if (agent) wanted.push_back(std::move(agent->item));
  if (launch.runtime)
    wanted.insert(wanted.end(), launch.runtime->downloads.begin(), launch.runtime->downloads.end());
  if (launch.mods) wanted.insert(wanted.end(), launch.mods->downloads.begin(), launch.mods->downloads.end());
  auto filter = download::missing_downloads(std::move(wanted));
  launch.downloads = co_await std::move(filter);
  co_return Result<void>{};
}

}  // namespace launcher::launch
