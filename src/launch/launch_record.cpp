/*
 * The caller awaits just the first attempt; a locked record is handed to a spawned task that
 * sleeps and tries again until an attempt is written or fails, or the time is up. Both go through
 * one helper, which logs an error where it occurs, so a failure is never retried.
 */
#include "launch/launch_record.h"

#include <chrono>

#include <fmt/format.h>

#include "core/log_line.h"
#include "launch/installed_profiles.h"

namespace launcher::launch {

namespace {

// Only locked leads to another attempt; written and failed both end the work.
enum class Outcome { written, locked, failed };

runtime::Task<Outcome> try_once(const App& app, const std::string& profile_id, const std::string& version) {
  // The blocking pool: it reads, writes and renames a file.
  auto record = [app, profile_id, version] { return try_record_launch(app, profile_id, version); };
  auto recorded = co_await runtime::run_blocking(std::move(record));
  if (!recorded) {
    log_line("launch", fmt::format("failed to record install of {}: {}", profile_id, recorded.error()));
    co_return Outcome::failed;
  }
  co_return *recorded ? Outcome::written : Outcome::locked;
}

// Parameters are taken by value because this task outlives its caller, and try_once refers to them
// across its wait.
runtime::Task<void> keep_trying(App app, std::string profile_id, std::string version, LaunchTimings timings) {
  const auto give_up = runtime::Clock::now() + timings.record_lock_wait;
  for (;;) {
    co_await runtime::sleep_for(timings.record_lock_retry);
    auto trying = try_once(app, profile_id, version);
    const Outcome outcome = co_await std::move(trying);
    if (outcome != Outcome::locked) co_return;
    // Checked after the attempt, so even a zero wait gets one retry. With 250 ms pauses and a 2
    // minute wait, that is at most about 480 tries.
    if (runtime::Clock::now() >= give_up) {
      const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timings.record_lock_wait).count();
      log_line("launch", fmt::format("couldn't record install of {}: installed.json stayed locked by another "
                                     "instance for {} s",
                                     profile_id, seconds));
      co_return;
    }
  }
}

}  // namespace

runtime::Task<void> record_launch_unblocked(App app, std::string profile_id, std::string version,
                                            LaunchTimings timings) {
  auto trying = try_once(app, profile_id, version);
  const Outcome outcome = co_await std::move(trying);
  if (outcome != Outcome::locked) co_return;
  // Bounded by record_lock_wait, and no launch's end makes the entry wrong:
  // only the program's end stops the retries.
  auto executor = app.runtime().executor();
  // The executor was fetched beforehand because app is moved into the task here.
  runtime::spawn_until_shutdown(std::move(executor),
                                keep_trying(std::move(app), std::move(profile_id), std::move(version), timings));
}

}  // namespace launcher::launch
