// The pipeline's middle: what the version asks for, the Java to run it with,
// the authentication agent, and what of it all is still missing on disk.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/unicode_trim.h"
#include "launch/auth_agent.h"
#include "launch/launch_stages.h"
#include "launch/natives.h"
#include "minecraft/download/missing_downloads.h"
#include "minecraft/meta/asset_index.h"
#include "minecraft/meta/java_path_list.h"

namespace launcher::launch {

namespace meta = minecraft::meta;
namespace {

// The asset index and its objects' downloads. The index read early is
// taken when it is this very one; else it is read now. Either way the
// early read is over for this launch.
runtime::Task<Result<void>> plan_assets(const LaunchInput& launch, const PreparedLaunch& prepared,
                                        std::unique_ptr<EarlyAssets>& early_assets, LaunchPlan& plan) {
  std::optional<meta::PlannedAssets> planned;
  if (early_assets && prepared.version.assetIndex) {
    auto taking = early_assets->take(*prepared.version.assetIndex);
    planned = co_await std::move(taking);
  }
  early_assets.reset();
  if (!planned) {
    auto load_index = meta::load_asset_index(*launch.client, prepared.version.assetIndex, prepared.game_folder);
    auto loaded = co_await std::move(load_index);
    if (!loaded) co_return fail(std::move(loaded).error());
    planned = std::move(*loaded);
  }
  // Only the objects still missing are made into downloads: on a warm
  // launch that is next to none of thousands. The rest of the plan is
  // looked at later, with everything else the launch wants.
  auto looking = meta::missing_asset_objects(std::move(*planned));
  auto missing = co_await std::move(looking);
  add_asset_objects(plan, prepared.version.assetIndex->id, std::move(missing), prepared.game_folder,
                    launch.endpoints);
  co_return Result<void>{};
}

// The player's own Java, or the managed runtime the version asks for.
struct JavaChoice {
  std::optional<std::filesystem::path> own_java;
  std::optional<minecraft::java::PreparedRuntime> runtime;
};

runtime::Task<Result<JavaChoice>> choose_java(const LaunchInput& launch, const PreparedLaunch& prepared) {
  const auto java_path = trim_unicode_space(prepared.settings.javaPath);
  if (!java_path.empty()) {
    JavaChoice own{.own_java = std::filesystem::path(std::string(java_path))};
    co_return own;
  }
  std::string component = prepared.version.javaVersion ? prepared.version.javaVersion->component
                                                       : std::string(minecraft::java::kDefaultRuntimeComponent);
  auto prepare = minecraft::java::prepare_java_runtime(*launch.client, launch.endpoints, prepared.game_folder,
                                                       std::move(component));
  auto runtime = co_await std::move(prepare);
  if (!runtime) co_return fail(std::move(runtime).error());
  JavaChoice managed{.runtime = std::move(*runtime)};
  co_return managed;
}

}  // namespace

runtime::Task<Result<PlannedLaunch>> plan_launch_files(const LaunchInput& launch, const PreparedLaunch& prepared,
                                                       std::unique_ptr<EarlyAssets>& early_assets) {
  launch.stage("check", 6, "Planning downloads");
  auto plan = plan_version_files(prepared.version, prepared.game_folder, prepared.vanilla_id, prepared.rules,
                                 launch.endpoints, prepared.forge ? &prepared.forge->libraries : nullptr);
  if (!plan) co_return fail(std::move(plan).error());
  PlannedLaunch planned{.plan = std::move(*plan), .credentials = prepared.credentials};
  // Java would split a path holding its list separator in two and the game
  // would end at once without a word: refused now, before any download.
  auto class_path = meta::java_path_list(planned.plan.classpath, "class path");
  if (!class_path) co_return fail(std::move(class_path).error());
  planned.class_path = std::move(*class_path);
  if (auto listed = meta::java_path_list({natives_dir(prepared.game_folder, prepared.version.id)}, "library path");
      !listed)
    co_return fail(std::move(listed).error());
  // Neither waits for the other's documents: side by side, a first launch
  // starts its downloads sooner. Only the assets add to the plan.
  auto assets = plan_assets(launch, prepared, early_assets, planned.plan);
  auto java = choose_java(launch, prepared);
  using namespace boost::asio::experimental::awaitable_operators;
  auto together = std::move(assets) && std::move(java);
  auto both = co_await std::move(together);
  if (auto& assets_planned = std::get<0>(both); !assets_planned) co_return fail(std::move(assets_planned).error());
  auto& chosen = std::get<1>(both);
  if (!chosen) co_return fail(std::move(chosen).error());
  planned.own_java = std::move(chosen->own_java);
  planned.runtime = std::move(chosen->runtime);

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  auto choose = choose_auth_agent(launch.app, prepared.credentials, prepared.version, prepared.game_folder);
  auto agent = co_await std::move(choose);
  if (agent) {
    // The backend signs the game in: its token is the one the game shows.
    planned.credentials.access_token = *planned.credentials.server_token;
    planned.credentials.user_type = "mojang";
    planned.agent_args = std::move(agent->jvm_args);
  }

  launch.stage("check", 9, "Checking files");
  auto wanted = std::move(planned.plan.downloads);
  planned.plan.downloads.clear();
  if (agent) wanted.push_back(std::move(agent->item));
  if (planned.runtime)
    wanted.insert(wanted.end(), planned.runtime->downloads.begin(), planned.runtime->downloads.end());
  if (prepared.mods) wanted.insert(wanted.end(), prepared.mods->downloads.begin(), prepared.mods->downloads.end());
  auto filter = download::missing_downloads(std::move(wanted));
  planned.downloads = co_await std::move(filter);
  co_return std::move(planned);
}

}  // namespace launcher::launch
