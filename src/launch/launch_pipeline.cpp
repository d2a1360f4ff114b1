// The pipeline's last stretch (downloads, the mods folder, natives, the
// command line, the start and its check) and the three stretches in order.
#include "launch/launch_pipeline.h"


#include <fmt/format.h>

#include "auth/accounts.h"
#include "core/log_line.h"
#include "ipc/ipc.h"
#include "launch/download_phase.h"
#include "launch/extra_jvm_args.h"
#include "launch/game_args.h"
#include "launch/launch_context.h"
#include "launch/natives.h"
#include "minecraft/forge/forge_setup.h"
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

std::vector<std::string> launcher_jvm_args(const LaunchContext& launch) {
  auto& server = launch.app.state<server::Server>();
  const auto catalog = server::cached_catalog(server, launch.app);
  ExtraJvmInput input{.catalog_base = catalog->base,
                      .agent = launch.agent_args,
                      .loader = launch.loader,
                      .game_version = launch.profile.gameVersion,
                      .instance_folder = launch.instance_folder,
                      .forge_libraries_mirror = launch.endpoints.forgeLibrariesMirror};
  auto args = extra_jvm_args(input);
  if (version_older_than(launch.profile.gameVersion, 6) && launch.settings.fullscreen) {
    if (auto set = set_fullscreen_option(launch.instance_folder); !set) {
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
};

// Moves the arguments that carry the access token into an argument file, for
// a Java that reads one; an older Java takes them on its command line, as
// nothing else reaches its main class. Reads and writes files: on the
// blocking pool.
Result<StartArgs> hide_private_args(GameCommand command, const GameCredentials& credentials, const fs::path& java) {
  const auto from = private_args_from(command, credentials);
  StartArgs out{std::move(command.args), std::nullopt};
  if (!from || !minecraft::java::java_reads_argument_files(java)) return out;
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
runtime::Task<Result<process::GameProcess>> survive_start(process::GameProcess game, const LaunchContext& launch) {
  for (int look = 0; look < launch.timings.startup_looks; ++look) {
    co_await runtime::sleep_for(launch.timings.startup_pause);
    if (auto go_on = launch.check_cancelled(); !go_on) {
      auto signal = process::make_stop_signal();
      signal.first.stop();
      auto stopping = process::wait_for_game_exit(std::move(game), signal.second);
      co_await std::move(stopping);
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

runtime::Task<Result<process::GameProcess>> start_launched_game(LaunchContext& launch) {
  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  if (!launch.downloads.empty()) {
    auto phase = run_download_phase(launch.app, launch.profile.id, std::move(launch.downloads), launch.client,
                                    launch.cancel, launch.timings.progress_interval);
    auto fetched = co_await std::move(phase);
    if (!fetched) {
      // The mods fetched before the failure are the launcher's: the next
      // launch finds them in place and must still know it placed them.
      if (launch.mods) {
        auto record = [folder = launch.instance_folder, listed = launch.mods->listed] {
          return record_written_mods(folder, listed);
        };
        auto recorded = co_await runtime::run_blocking(std::move(record));
        if (!recorded) log_line("mods", fmt::format("couldn't record the mods fetched: {}", recorded.error()));
      }
      co_return fail(std::move(fetched).error());
    }
  }
  if (launch.mods) {
    auto prune = [folder = launch.instance_folder, listed = launch.mods->listed] {
      return prune_placed_mods(folder, listed);
    };
    auto pruned = co_await runtime::run_blocking(std::move(prune));
    if (!pruned) co_return fail(std::move(pruned).error());
  }
  fs::path java;
  if (launch.own_java) {
    java = *launch.own_java;
  } else {
    auto managed = minecraft::java::runtime_java(*launch.runtime);
    if (!managed) co_return fail(std::move(managed).error());
    java = std::move(*managed);
  }
  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());

  if (launch.forge) {
    minecraft::forge::ForgeSetup setup{
        .game_folder = launch.game_folder,
        .java = java,
        .vanilla_jar = version_jar_path(launch.game_folder, launch.vanilla_id),
        .loader_jar = version_jar_path(launch.game_folder, launch.version.id),
        .neoforge = launch.loader == minecraft::meta::LoaderKind::neoforge,
        // Called from the blocking pool while the processors run.
        .progress = [app = launch.app, id = launch.profile.id](const std::string& detail) {
          emit_stage(app, id, "check", 96, detail);
        },
        .cancel = launch.cancel};
    auto setting_up = minecraft::forge::run_forge_setup(*launch.forge, std::move(setup));
    auto set_up = co_await std::move(setting_up);
    if (!set_up) co_return fail(std::move(set_up).error());
  }

  launch.stage("start", 97, "Starting Minecraft");
  const auto natives = natives_dir(launch.game_folder, launch.version.id);
  if (auto made = prepare_game_folders(launch.instance_folder, natives); !made)
    co_return fail(std::move(made).error());
  if (!launch.plan.natives.empty()) {
    auto unpack = [natives, jars = launch.plan.natives, cancel = launch.cancel] {
      return extract_natives(natives, jars, cancel.get());
    };
    auto unpacked = co_await runtime::run_blocking(std::move(unpack));
    if (!unpacked) co_return fail(std::move(unpacked).error());
  }
  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());

  auto extra = launcher_jvm_args(launch);
  auto crash_folder = process::private_crash_folder(launch.instance_folder);
  if (!crash_folder) co_return fail(std::move(crash_folder).error());
  extra.push_back(process::jvm_error_file_option(*crash_folder));
  const GameCredentials credentials{launch.credentials.username, launch.credentials.uuid,
                                    launch.credentials.access_token, launch.credentials.user_type};
  auto command = build_game_command({launch.settings, credentials, launch.version, launch.plan, launch.class_path,
                                     launch.game_folder, launch.rules, launch.instance_folder, natives,
                                     launch.server_address, extra});
  auto hide = [command = std::move(command), credentials, java]() mutable {
    return hide_private_args(std::move(command), credentials, java);
  };
  // Its file is held until the start-up check is over, by when Java has read it.
  auto start_args = co_await runtime::run_blocking(std::move(hide));
  if (!start_args) co_return fail(std::move(start_args).error());
  // The last moment a cancel can keep the game from starting at all.
  if (auto go_on = launch.check_cancelled(); !go_on) co_return fail(std::move(go_on).error());
  auto hidden = companion_options(launch.app);
  auto starting =
      process::start_game(java, std::move(start_args->args), launch.instance_folder, std::move(hidden));
  auto started = co_await std::move(starting);
  if (!started) co_return fail(std::move(started).error());

  auto check = survive_start(std::move(*started), launch);
  auto survived = co_await std::move(check);
  if (!survived) co_return fail(std::move(survived).error());
  launch.stage("start", 100, "Minecraft is running");
  co_return std::move(*survived);
}

runtime::Task<Result<void>> prepare_and_plan(LaunchContext& launch) {
  auto preparing = prepare_launch(launch);
  auto prepared = co_await std::move(preparing);
  CO_TRY(std::move(prepared));
  auto planning = plan_launch_files(launch);
  co_return co_await std::move(planning);
}

}  // namespace

runtime::Task<Result<process::GameProcess>> launch_pipeline(App app, packs::Playable playable,
                                                            std::shared_ptr<http::Client> client,
                                                            std::optional<std::string> join_address,
                                                            std::shared_ptr<const std::atomic<bool>> cancel,
                                                            LaunchTimings timings) {
  LaunchContext launch{.app = app,
                       .profile = std::move(playable.profile),
                       .pack = std::move(playable.pack),
                       .client = std::move(client),
                       .join_address = std::move(join_address),
                       .cancel = std::move(cancel),
                       .timings = timings,
                       .endpoints = endpoints(app),
                       .account_generation = app.state<auth::Accounts>().generation()};
  // Under the cancel flag: a cancel ends the request the preparation waits
  // on (a token renewal, a version document) instead of waiting for it.
  auto preparing = prepare_and_plan(launch);
  auto watched = runtime::unless_set(*launch.cancel, timings.cancel_poll, std::move(preparing));
  auto prepared = co_await std::move(watched);
  if (launch.early_assets) {
    // A launch that ends before its plan took the early read ends the read
    // too, before the launch tells its end and gives its memory back.
    auto stopping = launch.early_assets->stop();
    co_await std::move(stopping);
  }
  if (!prepared) co_return cancelled();
  if (!*prepared) co_return fail(std::move(*prepared).error());
  auto starting = start_launched_game(launch);
  co_return co_await std::move(starting);
}

}  // namespace launcher::launch
