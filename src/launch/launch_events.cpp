/*
 * Serializes payload structs to compact JSON through their record descriptions and emits them as
 * text under an event name. Stage reports are built as a LaunchProgress and share the progress
 * event with the downloads.
 */
#include "launch/launch_events.h"

#include <charconv>
#include <cstdlib>

namespace launcher::launch {

double float_value(float value) {
  char text[32];
  // Without a format, to_chars writes the fewest digits that still identify the float. One byte is
  // held back for the terminator strtod needs.
  auto [end, error] = std::to_chars(text, text + sizeof text - 1, value);
  // Should the text not fit, the plain widened value is used.
  if (error != std::errc()) return value;
  *end = '\0';
  return std::strtod(text, nullptr);
}

void emit_launch_progress(const App& app, const LaunchProgress& progress) {
  app.emit_text("launch:progress", records::to_compact(progress));
}

void emit_stage(const App& app, const std::string& profile_id, std::string_view stage, float percent,
                std::string detail) {
  emit_launch_progress(app, LaunchProgress{.profileId = profile_id,
                                           .stage = std::string(stage),
                                           .percent = float_value(percent),
                                           .detail = std::move(detail)});
}

// The name is sent as given, unchecked against the known events.
void emit_profile_event(const App& app, const std::string& name, const std::string& profile_id) {
  app.emit_text(name, records::to_compact(ProfileEvent{profile_id}));
}

void emit_launch_failed(const App& app, const std::string& profile_id, const std::string& error) {
  app.emit_text("launch:failed", records::to_compact(LaunchFailure{profile_id, error}));
}

void emit_game_exited(const App& app, const GameExit& exit) {
  app.emit_text("game:exited", records::to_compact(exit));
}

}  // namespace launcher::launch
