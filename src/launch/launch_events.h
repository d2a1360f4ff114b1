// The events through which the pages follow a launch, with their payloads.
// Every payload is a JSON object with exactly its keys, in this order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "records/record.h"

namespace launcher::launch {

// Sizes are mebibytes and mebibytes per second; all 0 outside the downloads.
// The numbers are computed in 32-bit floating point; they are kept as the
// double that reads back as the float's shortest text, so that 0.1f reaches
// the pages as 0.1 and not as 0.10000000149011612.
struct LaunchProgress {
  std::string profileId;
  std::string stage;  // "check", "download" or "start"
  double percent = 0;
  double downloadedMb = 0;
  double totalMb = 0;
  double speedMbps = 0;
  std::string detail;
};

double float_value(float value);

struct ProfileEvent {
  std::string profileId;
};

struct LaunchFailure {
  std::string profileId;
  std::string error;
};

struct GameExit {
  std::string profileId;
  std::optional<int> code;  // null when unknown
  bool crashed = false;
  std::vector<std::string> logTail;
  std::string logPath;
};

// Why a launch ends when the account it began under is signed out or
// replaced before its game runs.
inline constexpr std::string_view kAccountChanged =
    "The signed-in account changed while Minecraft was starting, so the launch stopped; press Play again.";

void emit_launch_progress(const App& app, const LaunchProgress& progress);
// A "check" or "start" step: the size fields 0.
void emit_stage(const App& app, const std::string& profile_id, std::string_view stage, float percent,
                std::string detail);
// "launch:done" or "launch:cancelled".
void emit_profile_event(const App& app, const std::string& name, const std::string& profile_id);
void emit_launch_failed(const App& app, const std::string& profile_id, const std::string& error);
void emit_game_exited(const App& app, const GameExit& exit);

}  // namespace launcher::launch

template <>
inline constexpr auto launcher::records::describe<launcher::launch::LaunchProgress> = [] {
  using launcher::launch::LaunchProgress;
  return record<LaunchProgress>("LaunchProgress", member("profileId", &LaunchProgress::profileId),
                                member("stage", &LaunchProgress::stage), member("percent", &LaunchProgress::percent),
                                member("downloadedMb", &LaunchProgress::downloadedMb),
                                member("totalMb", &LaunchProgress::totalMb),
                                member("speedMbps", &LaunchProgress::speedMbps),
                                member("detail", &LaunchProgress::detail));
}();

template <>
inline constexpr auto launcher::records::describe<launcher::launch::ProfileEvent> = [] {
  using launcher::launch::ProfileEvent;
  return record<ProfileEvent>("ProfileEvent", member("profileId", &ProfileEvent::profileId));
}();

template <>
inline constexpr auto launcher::records::describe<launcher::launch::LaunchFailure> = [] {
  using launcher::launch::LaunchFailure;
  return record<LaunchFailure>("LaunchFailure", member("profileId", &LaunchFailure::profileId),
                               member("error", &LaunchFailure::error));
}();

template <>
inline constexpr auto launcher::records::describe<launcher::launch::GameExit> = [] {
  using launcher::launch::GameExit;
  return record<GameExit>("GameExit", member("profileId", &GameExit::profileId), member("code", &GameExit::code),
                          member("crashed", &GameExit::crashed), member("logTail", &GameExit::logTail),
                          member("logPath", &GameExit::logPath));
}();
