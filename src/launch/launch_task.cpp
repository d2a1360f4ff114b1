#include "launch/launch_task.h"

#include <chrono>

#include <fmt/format.h>

#include "auth/sign_in.h"
#include "core/log_line.h"
#include "core/utf8.h"
#include "core/main_window.h"
#include "folder_use/game_folder_use.h"
#include "launch/game_args.h"
#include "launch/installed_profiles.h"
#include "launch/launch_checkpoint.h"
#include "launch/launch_record.h"
#include "launch/launch_events.h"
#include "launch/launch_pipeline.h"
#include "launch/launch_state.h"
#include "minecraft/process/end_game.h"
#include "platform/system_memory.h"
#include "settings/settings.h"

namespace launcher::launch {

namespace {

// A failure's text may quote the game's output or a service's message.
void diagnostic(const std::string& line) { log_line("launch", line); }

// The rooms above learn what the player plays and for which account, and
// that it ended. An end is told before the launch slot is given back, so
// that what belonged to this launch (a join's tunnel) is gone before the
// next launch can start.
void tell_running_game(const App& app, const server::Profile* profile, const std::optional<auth::Session>& account) {
  if (auto hook = app.state<LaunchState>().hooks().running_game) hook(app, profile, account ? &*account : nullptr);
}

bool crash_code(const std::optional<int>& code) { return code && *code != 0 && *code != 130 && *code != 143; }

}  // namespace

runtime::Task<void> launch_task(App app, packs::Playable playable, std::shared_ptr<http::Client> client,
                                std::optional<std::string> join_address) {
  auto& state = app.state<LaunchState>();
  // The game belongs to the account that asked for it, whoever signs in later.
  const auto account = auth::current_session(app);
  auto& game_folder_use = app.state<folder_use::GameFolderUse>();
  const server::Profile profile = playable.profile;
  const std::string profile_id = profile.id;
  const auto generation = account_generation(app);
  auto pipeline = launch_pipeline(app, std::move(playable), std::move(client), std::move(join_address),
                                  state.cancel_flag(), generation, state.timings());
  auto outcome = co_await std::move(pipeline);
  // The pipeline's plan and documents are gone by now; the allocator would
  // otherwise keep their pages for the rest of the run, the game's included.
  auto give_back = [] { platform::return_free_memory(); };
  co_await runtime::run_blocking(std::move(give_back));
  if (outcome) {
    // The record's lock may be another instance's: the game's events do not
    // wait for it.
    auto record = record_launch_unblocked(app, profile_id, fmt::format("{} {}", profile.loader, profile.gameVersion),
                                          state.timings());
    co_await std::move(record);
    // The last look, with no wait between it and launch:done: until then the
    // pages offer Cancel, so a cancel or a change of account that came after
    // the start-up check still ends the game started for this launch.
    if (auto go_on = launch_checkpoint(app, *state.cancel_flag(), generation); !go_on) {
      auto ending = process::end_game(std::move(*outcome));
      co_await std::move(ending);
      outcome = fail(std::move(go_on).error());
    }
  }
  if (!outcome) {
    tell_running_game(app, nullptr, std::nullopt);
    game_folder_use.release_busy();
    if (is_cancel(outcome.error())) {
      emit_profile_event(app, "launch:cancelled", profile_id);
    } else {
      diagnostic(fmt::format("launch of {} failed: {}", profile_id, outcome.error()));
      emit_launch_failed(app, profile_id, outcome.error());
    }
    co_return;
  }
  process::GameProcess game = std::move(*outcome);
  tell_running_game(app, &profile, account);
  auto signal = process::make_stop_signal();
  state.set_stop_handle(std::move(signal.first));
  emit_profile_event(app, "launch:done", profile_id);
  if (settings::current_settings().closeOnLaunch)
    if (auto* window = main_window(app)) window->minimize();

  GameExit exit{.profileId = profile_id, .logPath = utf8_lossy(game.log_path.native())};
  auto waiting = process::wait_for_game_exit(std::move(game), std::move(signal.second));
  auto ended = co_await std::move(waiting);
  state.take_stop_handle();
  tell_running_game(app, nullptr, std::nullopt);
  game_folder_use.release_busy();

  // A game the player's stop ended is no crash even though it leaves with an
  // error code; a stop that came after the game had ended by itself changes
  // nothing.
  exit.code = ended.exit_code;
  exit.crashed = !ended.stopped && crash_code(ended.exit_code);
  if (exit.crashed) exit.logTail = std::move(ended.tail);
  emit_game_exited(app, exit);
}

}  // namespace launcher::launch
