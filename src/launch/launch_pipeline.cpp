// The pipeline's last stretch (downloads, the mods folder, the loader's
// set-up, natives, the command line, the start and its check) and the
// three stretches in order, each handing its value to the next.
#include "launch/launch_pipeline.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "core/log_line.h"
#include "folder_use/game_folder_use.h"
#include "ipc/ipc.h"
#include "launch/download_phase.h"
#include "launch/extra_jvm_args.h"
#include "launch/game_args.h"
#include "launch/launch_stages.h"
#include "launch/natives.h"
#include "minecraft/forge/forge_setup.h"
#include "minecraft/process/end_game.h"
#include "minecraft/java/java_release.h"
#include "minecraft/process/game_arg_file.h"
#include "minecraft/process/jvm_error_file.h"
#include "runtime/flag_watch.h"
#include "server/catalog_refresh.h"

namespace launcher::launch {

namespace {

namespace fs = std::filesystem;

// The lines of a game that ended during its start-up check, for the message.
constexpr std::size_t kEarlyExitLines = 6;

std::string last_lines(const std::vector<std::string>& tail) {
  std::string out;
  const std::size_t from = tail.size() > kEarlyExitLines ? tail.size() - kEarlyExitLines : 0;
  for (std::size_t i = from; i < tail.size(); ++i) {
    if (i > from) out += '\n';
    out += tail[i];
  }
  return out;
}

std::vector<std::string> launcher_jvm_args(const LaunchInput& launch, const PreparedLaunch& prepared,
                                           const PlannedLaunch& planned) {
  auto& server = launch.app.state<server::Server>();
  const auto catalog = server::cached_catalog(server, launch.app);
  ExtraJvmInput input{.catalog_base = catalog->base,
                      .agent = planned.agent_args,
                      .loader = prepared.loader,
                      .game_version = launch.profile.gameVersion,
                      .instance_folder = prepared.instance_folder,
                      .forge_libraries_mirror = launch.endpoints.forgeLibrariesMirror};
  auto args = extra_jvm_args(input);
  if (version_older_than(launch.profile.gameVersion, 6) && prepared.settings.fullscreen) {
    if (auto set = set_fullscreen_option(prepared.instance_folder); !set) {
      log_line("launch", fmt::format("couldn't set fullscreen in options.txt: {}", set.error()));
    }
  }
  return args;
}

// The companion mod's port and token, out of other users' sight: any local
// user could read them on the command line and then act as the mod.
process::PrivateJvmOptions companion_options(const App& app) {
  auto* ipc = app.try_state<ipc::Ipc>();
  if (!ipc) return {};
  return {ipc::ipc_jvm_args(*ipc), {ipc->token()}};
}

// The command line as the game is started with it, and the argument file
// that holds its private part, if any.
struct StartArgs {
  std::vector<std::string> args;
  std::optional<process::GameArgFile> file;
  bool token_in_sight = false;  // the access token is on the command line
  // What no line of the game's output kept in its log may hold: games of
  // the 1.7 to 1.12 era print their session, access token and all.
  std::vector<std::string> secrets;
};

// Moves the arguments that carry the access token into an argument file, for
// a Java that reads one; an older Java takes them on its command line, as
// nothing else reaches its main class. Reads and writes files, and may ask
// the Java its version: on the blocking pool.
Result<StartArgs> hide_private_args(GameCommand command, const GameCredentials& credentials, const fs::path& java) {
  const auto from = private_args_from(command, credentials);
  StartArgs out{std::move(command.args), std::nullopt};
  if (const auto token = secret_access_token(credentials)) out.secrets.emplace_back(*token);
  if (!from) return out;
  if (!minecraft::java::java_reads_argument_files(java)) {
    out.token_in_sight = true;
    return out;
  }
  const auto split = out.args.begin() + static_cast<std::ptrdiff_t>(*from);
  auto file = process::GameArgFile::write({split, out.args.end()});
  if (!file) return fail(fmt::format("Couldn't write the game's arguments: {}", file.error()));
  out.args.erase(split, out.args.end());
  out.args.push_back(file->argument());
  out.file.emplace(std::move(*file));
  return out;
}

// Watches the new game for the start-up check; a game that ends meanwhile
// fails the launch with its last lines. A cancel, or a change of account,
// during the check ends the game started for it: nothing has told the
// player it runs yet, and it may hold a token that is nobody's now.
runtime::Task<Result<process::GameProcess>> survive_start(process::GameProcess game, const LaunchInput& launch) {
  for (int look = 0; look < launch.timings.startup_looks; ++look) {
    co_await runtime::sleep_for(launch.timings.startup_pause);
    if (auto go_on = launch.check_cancelled(); !go_on) {
      auto ending = process::end_game(std::move(game));
      co_await std::move(ending);
      co_return fail(std::move(go_on).error());
    }
    if (!game.ended->load()) continue;
    // A stop signal of our own that never fires: its handle lives until
    // the wait is over, since a dropped handle counts as a stop.
    auto signal = process::make_stop_signal();
    auto waiting = process::wait_for_game_exit(std::move(game), signal.second);
    auto exit = co_await std::move(waiting);
    co_return fail(fmt::format("Minecraft exited right away (code {}).\n{}", exit.exit_code.value_or(-1),
                               last_lines(exit.tail)));
  }
  co_return std::move(game);
}

// The missing files fetched, and the mods folder left holding the profile's
// list alone. The sync recorded every mod planned here as placed before it
// was fetched, so a launch that ends during the downloads, however it ends,
// leaves the ones fetched known as the launcher's.
runtime::Task<Result<void>> fetch_missing_files(const LaunchInput& launch, const PreparedLaunch& prepared,
                                                std::vector<download::DownloadItem> downloads) {
  if (!downloads.empty()) {
    auto phase = run_download_phase(launch.app, launch.profile.id, std::move(downloads), launch.client,
                                    launch.cancel, launch.timings.progress_interval);
    auto fetched = co_await std::move(phase);
    if (!fetched) co_return fail(std::move(fetched).error());
  }
  if (prepared.mods) {
    auto prune = [folder = prepared.instance_folder, listed = prepared.mods->listed] {
      return prune_placed_mods(folder, listed);
    };
    auto pruned = co_await runtime::run_blocking(std::move(prune));
    if (!pruned) co_return fail(std::move(pruned).error());
  }
  co_return Result<void>{};
}

// The player's own Java, or the managed runtime's, now that it is on disk.
Result<fs::path> java_to_run(const PlannedLaunch& planned) {
  if (planned.own_java) return *planned.own_java;
  return minecraft::java::runtime_java(*planned.runtime);
}

// A Forge or NeoForge installer's processors, run with the game's Java.
runtime::Task<Result<void>> set_up_loader(const LaunchInput& launch, const PreparedLaunch& prepared,
                                          const fs::path& java) {
  if (!prepared.forge) co_return Result<void>{};
  minecraft::forge::ForgeSetup setup{
      .game_folder = prepared.game_folder,
      .java = java,
      .vanilla_jar = version_jar_path(prepared.game_folder, prepared.vanilla_id),
      .loader_jar = version_jar_path(prepared.game_folder, prepared.version.id),
      .neoforge = prepared.loader == minecraft::meta::LoaderKind::neoforge,
      // Called from the blocking pool while the processors run.
      .progress = [app = launch.app, id = launch.profile.id](const std::string& detail) {
        emit_stage(app, id, "check", 96, detail);
      },
      .cancel = launch.cancel,
      .folder_lock = std::make_shared<const platform::UniqueFd>(
          launch.app.state<folder_use::GameFolderUse>().launch_lock_copy())};
  auto setting_up = minecraft::forge::run_forge_setup(*prepared.forge, std::move(setup));
  co_return co_await std::move(setting_up);
}

// The game's folders made and its native libraries unpacked; the natives'
// folder.
runtime::Task<Result<fs::path>> make_game_folders(const LaunchInput& launch, const PreparedLaunch& prepared,
                                                  const PlannedLaunch& planned) {
  auto natives = natives_dir(prepared.game_folder, prepared.version.id);
  if (auto made = prepare_game_folders(prepared.instance_folder, natives); !made)
    co_return fail(std::move(made).error());
  if (!planned.plan.natives.empty()) {
    auto unpack = [natives, jars = planned.plan.natives, cancel = launch.cancel] {
      return extract_natives(natives, jars, cancel.get());
    };
    auto unpacked = co_await runtime::run_blocking(std::move(unpack));
    if (!unpacked) co_return fail(std::move(unpacked).error());
  }
  co_return natives;
}

// The game's command line, its private part in an argument file where
// the Java reads one.
runtime::Task<Result<StartArgs>> game_start_args(const LaunchInput& launch, const PreparedLaunch& prepared,
                                                 const PlannedLaunch& planned, const fs::path& java,
                                                 const fs::path& natives) {
  auto extra = launcher_jvm_args(launch, prepared, planned);
  auto crash_folder = process::private_crash_folder(prepared.instance_folder);
  if (!crash_folder) co_return fail(std::move(crash_folder).error());
  extra.push_back(process::jvm_error_file_option(*crash_folder));
  const GameCredentials credentials{planned.credentials.username, planned.credentials.uuid,
                                    planned.credentials.access_token, planned.credentials.user_type};
  auto command = build_game_command({prepared.settings, credentials, prepared.version, planned.plan,
                                     planned.class_path, prepared.game_folder, prepared.rules,
                                     prepared.instance_folder, natives, prepared.server_address, extra});
  auto hide = [command = std::move(command), credentials, java]() mutable {
    return hide_private_args(std::move(command), credentials, java);
  };
  co_return co_await runtime::run_blocking(std::move(hide));
}

// Starts the game and sees it through its start-up check. The argument
// file is held until then, by when Java has read it, and removed after.
runtime::Task<Result<process::GameProcess>> start_and_check(const LaunchInput& launch, const fs::path& java,
                                                            StartArgs start_args, const PreparedLaunch& prepared) {
  auto hidden = companion_options(launch.app);
  // One filter for every secret of the output: the companion's and the sign-in's.
  hidden.secrets.insert(hidden.secrets.end(), start_args.secrets.begin(), start_args.secrets.end());
  std::vector<platform::UniqueFd> mods_hold;
  if (prepared.mods && prepared.mods->hold) mods_hold.push_back(prepared.mods->hold->copy());
  auto starting = process::start_game(java, std::move(start_args.args), prepared.instance_folder, std::move(hidden),
                                      launch.app.state<folder_use::GameFolderUse>().launch_lock_copy(),
                                      std::move(mods_hold));
  auto started = co_await std::move(starting);
  if (!started) co_return fail(std::move(started).error());
  auto check = survive_start(std::move(*started), launch);
  co_return co_await std::move(check);
}

// The last stretch, at its seams: a cancel, or a change of account, is
// looked at before each part that writes or starts anything.
runtime::Task<Result<process::GameProcess>> start_launched_game(const LaunchInput& launch,
                                                                const PreparedLaunch& prepared,
                                                                PlannedLaunch planned) {
  CO_TRY(launch.check_cancelled());
  auto fetching = fetch_missing_files(launch, prepared, std::move(planned.downloads));
  auto fetched = co_await std::move(fetching);
  CO_TRY(std::move(fetched));
  auto java = java_to_run(planned);
  if (!java) co_return fail(std::move(java).error());

  CO_TRY(launch.check_cancelled());
  auto setting_up = set_up_loader(launch, prepared, *java);
  auto set_up = co_await std::move(setting_up);
  CO_TRY(std::move(set_up));
  launch.stage("start", 97, "Starting Minecraft");
  auto making = make_game_folders(launch, prepared, planned);
  auto natives = co_await std::move(making);
  if (!natives) co_return fail(std::move(natives).error());

  CO_TRY(launch.check_cancelled());
  auto arguing = game_start_args(launch, prepared, planned, *java, *natives);
  auto start_args = co_await std::move(arguing);
  if (!start_args) co_return fail(std::move(start_args).error());
  if (start_args->token_in_sight) {
    log_line("launch", fmt::format("{} takes no argument file: the access token is on its command line", java->string()));
    launch.stage("start", 97, std::string(kTokenInSight));
  }

  // The last moment a cancel can keep the game from starting at all.
  CO_TRY(launch.check_cancelled());
  auto starting = start_and_check(launch, *java, std::move(*start_args), prepared);
  auto survived = co_await std::move(starting);
  if (!survived) co_return fail(std::move(survived).error());
  launch.stage("start", 100, "Minecraft is running");
  co_return std::move(*survived);
}

struct ReadyLaunch {
  PreparedLaunch prepared;
  PlannedLaunch planned;
};

runtime::Task<Result<ReadyLaunch>> prepare_and_plan(const LaunchInput& launch, folders::InstancesRoot roots,
                                                    std::unique_ptr<EarlyAssets>& early_assets) {
  auto preparing = prepare_launch(launch, std::move(roots));
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return fail(std::move(prepared).error());
  auto planning = plan_launch_files(launch, *prepared, early_assets);
  auto planned = co_await std::move(planning);
  if (!planned) co_return fail(std::move(planned).error());
  ReadyLaunch ready{std::move(*prepared), std::move(*planned)};
  co_return ready;
}

}  // namespace

runtime::Task<Result<process::GameProcess>> launch_pipeline(App app, packs::Playable playable,
                                                            std::shared_ptr<http::Client> client,
                                                            std::optional<std::string> join_address,
                                                            std::shared_ptr<const std::atomic<bool>> cancel,
                                                            std::uint64_t account_generation, LaunchTimings timings) {
  const LaunchInput launch{.app = app,
                           .profile = std::move(playable.profile),
                           .pack = std::move(playable.pack),
                           .client = std::move(client),
                           .join_address = std::move(join_address),
                           .cancel = std::move(cancel),
                           .timings = timings,
                           .endpoints = endpoints(app),
                           .account_generation = account_generation};
  auto roots = folders::instances_root();
  if (!roots) co_return fail(std::move(roots).error());
  // Read while the sign-in and the version's documents are awaited.
  auto executor = co_await boost::asio::this_coro::executor;
  auto early_assets = std::make_unique<EarlyAssets>(executor, roots->game_folder, launch.profile.gameVersion);
  // Under the cancel flag: a cancel ends the request the preparation waits
  // on (a token renewal, a version document) instead of waiting for it.
  auto preparing = prepare_and_plan(launch, std::move(*roots), early_assets);
  auto watched = runtime::unless_set(*launch.cancel, timings.cancel_poll, std::move(preparing));
  auto ready = co_await std::move(watched);
  if (early_assets) {
    // A launch that ends before its plan took the early read ends the read
    // too, before the launch tells its end and gives its memory back.
    auto stopping = early_assets->stop();
    co_await std::move(stopping);
  }
  if (!ready) co_return cancelled();
  if (!*ready) co_return fail(std::move(*ready).error());
  auto starting = start_launched_game(launch, (*ready)->prepared, std::move((*ready)->planned));
  co_return co_await std::move(starting);
}

}  // namespace launcher::launch
