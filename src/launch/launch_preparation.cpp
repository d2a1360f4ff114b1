// The pipeline's beginning: settings, sign-in, the version documents and
// the loader, the profile's mods, and the rules the launch runs under.
#include "launch/game_args.h"
#include "launch/launch_checkpoint.h"
#include "launch/launch_stages.h"
#include "launch/launch_state.h"
#include "launch/profile_files.h"
#include "minecraft/forge/prepare_forge_installer.h"
#include "minecraft/meta/resolve_version.h"
#include "settings/profile_id.h"

namespace launcher::launch {

namespace meta = minecraft::meta;

Result<void> LaunchInput::check_cancelled() const { return launch_checkpoint(app, *cancel, account_generation); }

namespace {

bool forge_kind(meta::LoaderKind kind) { return kind == meta::LoaderKind::forge || kind == meta::LoaderKind::neoforge; }

// The profile's loader and its version document, merged with the loader's
// own for Forge and NeoForge, whose installer is then prepared.
runtime::Task<Result<void>> read_version(const LaunchInput& launch, PreparedLaunch& prepared) {
  auto loader = meta::parse_loader(launch.profile.loader);
  if (!loader) co_return fail(std::move(loader).error());
  prepared.loader = *loader;
  auto resolve = meta::resolve_version(*launch.client, launch.endpoints, prepared.game_folder,
                                       launch.profile.gameVersion, launch.profile.loader, launch.profile.loaderVersion);
  auto resolved = co_await std::move(resolve);
  if (!resolved) co_return fail(std::move(resolved).error());
  prepared.vanilla_id = resolved->vanilla_id;
  prepared.version = std::move(resolved->version);
  if (!forge_kind(prepared.loader)) co_return Result<void>{};
  auto prepare = minecraft::forge::prepare_forge_installer(
      *launch.client, launch.endpoints, launch.profile.gameVersion, launch.profile.loaderVersion,
      prepared.loader == meta::LoaderKind::neoforge, prepared.game_folder);
  auto installer = co_await std::move(prepare);
  if (!installer) co_return fail(std::move(installer).error());
  prepared.version = meta::merge_loader_profile(std::move(installer->version), std::move(prepared.version));
  prepared.forge = std::move(installer->install);
  co_return Result<void>{};
}

// The profile's mods, synced into its instance folder; none for vanilla.
runtime::Task<Result<void>> check_mods(const LaunchInput& launch, PreparedLaunch& prepared) {
  if (prepared.loader == meta::LoaderKind::vanilla) co_return Result<void>{};
  launch.stage("check", 5, "Checking mods");
  auto list = get_profile_mods(launch.app, launch.profile, launch.pack);
  auto listed = co_await std::move(list);
  if (!listed) co_return fail(std::move(listed).error());
  if (!*listed) co_return Result<void>{};
  auto sync = [folder = prepared.instance_folder, mods = std::move(**listed)] { return sync_mods(folder, mods); };
  auto synced = co_await runtime::run_blocking(std::move(sync));
  if (!synced) co_return fail(std::move(synced).error());
  prepared.mods = std::move(*synced);
  co_return Result<void>{};
}

// The server the game joins at once, if any, and the rules its arguments
// are chosen under.
void choose_server(const LaunchInput& launch, PreparedLaunch& prepared) {
  if (launch.join_address) prepared.server_address = launch.join_address;
  else if (prepared.settings.autoConnect) prepared.server_address = launch.profile.address;
  std::vector<std::string> features;
  if (usable_server_address(prepared.server_address))
    features.assign(std::begin(kQuickPlayFeatures), std::end(kQuickPlayFeatures));
  prepared.rules = rule_context_for(features);
}

}  // namespace

runtime::Task<Result<PreparedLaunch>> prepare_launch(const LaunchInput& launch, folders::InstancesRoot roots) {
  PreparedLaunch prepared{.settings = settings::current_settings(), .game_folder = std::move(roots.game_folder)};

  launch.stage("check", 1, "Signing in");
  auto sign_in = auth::ensure_session(launch.app, launch.client);
  auto credentials = co_await std::move(sign_in);
  if (!credentials) co_return fail(std::move(credentials).error());
  prepared.credentials = std::move(*credentials);

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  launch.stage("check", 3, "Reading version info");
  auto reading = read_version(launch, prepared);
  auto read = co_await std::move(reading);
  if (!read) co_return fail(std::move(read).error());

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  if (!settings::valid_profile_id(launch.profile.id)) co_return fail("Unknown profile");
  prepared.instance_folder = roots.root / launch.profile.id;
  // Made before the mods are synced into it: a link found in its place is
  // refused before anything is written through it.
  if (auto made = make_instance_folder(prepared.instance_folder); !made) co_return fail(std::move(made).error());
  auto checking = check_mods(launch, prepared);
  auto checked = co_await std::move(checking);
  if (!checked) co_return fail(std::move(checked).error());

  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  choose_server(launch, prepared);
  co_return std::move(prepared);
}

}  // namespace launcher::launch
