// The pipeline's beginning: settings, sign-in, the version documents and
// the loader, the profile's mods, and the rules the launch runs under.
#include <boost/asio/this_coro.hpp>

#include "auth/accounts.h"
#include "folders/data_folder.h"
#include "launch/game_args.h"
#include "launch/launch_context.h"
#include "launch/launch_state.h"
#include "launch/profile_files.h"
#include "launch/profile_id.h"
#include "minecraft/forge/prepare_forge_installer.h"
#include "minecraft/meta/resolve_version.h"

namespace launcher::launch {

namespace meta = minecraft::meta;

Result<void> LaunchContext::check_cancelled() const {
  TRY(launch::check_cancelled(*cancel));
  // After a sign-out, or any sign-in since (the same player's again
  // included), the credentials read for this launch may be nobody's, or
  // hold a token that is no longer the current one.
  if (app.state<auth::Accounts>().generation() != account_generation) return fail(std::string(kAccountChanged));
  return {};
}

namespace {

bool forge_kind(meta::LoaderKind kind) { return kind == meta::LoaderKind::forge || kind == meta::LoaderKind::neoforge; }

}  // namespace

runtime::Task<Result<void>> prepare_launch(LaunchContext& launch) {
  launch.settings = settings::current_settings();
  auto roots = folders::instances_root();
  if (!roots) co_return fail(std::move(roots).error());
  launch.game_folder = roots->game_folder;
  launch.instances_root = roots->root;
  // Read while the sign-in and the version's documents are awaited.
  auto executor = co_await boost::asio::this_coro::executor;
  launch.early_assets = std::make_unique<EarlyAssets>(executor, launch.game_folder, launch.profile.gameVersion);

  launch.stage("check", 1, "Signing in");
  auto sign_in = auth::ensure_session(launch.app, launch.client);
  auto credentials = co_await std::move(sign_in);
  if (!credentials) co_return fail(std::move(credentials).error());
  launch.credentials = std::move(*credentials);

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  launch.stage("check", 3, "Reading version info");
  auto loader = meta::parse_loader(launch.profile.loader);
  if (!loader) co_return fail(std::move(loader).error());
  launch.loader = *loader;
  auto resolve = meta::resolve_version(*launch.client, launch.endpoints, launch.game_folder,
                                       launch.profile.gameVersion, launch.profile.loader, launch.profile.loaderVersion);
  auto resolved = co_await std::move(resolve);
  if (!resolved) co_return fail(std::move(resolved).error());
  launch.vanilla_id = resolved->vanilla_id;
  launch.version = std::move(resolved->version);
  if (forge_kind(launch.loader)) {
    auto prepare = minecraft::forge::prepare_forge_installer(
        *launch.client, launch.endpoints, launch.profile.gameVersion, launch.profile.loaderVersion,
        launch.loader == meta::LoaderKind::neoforge, launch.game_folder);
    auto installer = co_await std::move(prepare);
    if (!installer) co_return fail(std::move(installer).error());
    launch.version = meta::merge_loader_profile(std::move(installer->version), std::move(launch.version));
    launch.forge = std::move(installer->install);
  }

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  if (!valid_profile_id(launch.profile.id)) co_return fail("Unknown profile");
  launch.instance_folder = launch.instances_root / launch.profile.id;
  // Made before the mods are synced into it: a link found in its place is
  // refused before anything is written through it.
  if (auto made = make_instance_folder(launch.instance_folder); !made) co_return fail(std::move(made).error());

  if (launch.loader != meta::LoaderKind::vanilla) {
    launch.stage("check", 5, "Checking mods");
    auto list = get_profile_mods(launch.app, launch.profile, launch.pack);
    auto listed = co_await std::move(list);
    if (!listed) co_return fail(std::move(listed).error());
    if (*listed) {
      auto sync = [folder = launch.instance_folder, mods = std::move(**listed)] { return sync_mods(folder, mods); };
      auto synced = co_await runtime::run_blocking(std::move(sync));
      if (!synced) co_return fail(std::move(synced).error());
      launch.mods = std::move(*synced);
    }
  }

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  if (launch.join_address) launch.server_address = launch.join_address;
  else if (launch.settings.autoConnect) launch.server_address = launch.profile.address;
  std::vector<std::string> features;
  if (usable_server_address(launch.server_address))
    features.assign(std::begin(kQuickPlayFeatures), std::end(kQuickPlayFeatures));
  launch.rules = rule_context_for(features);
  co_return Result<void>{};
}

}  // namespace launcher::launch
