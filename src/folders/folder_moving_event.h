// The "folder:moving" event: progress of a game-folder copy, sent at most once
// per interval so that a tree of many small files does not flood the pages,
// except the final one, which always goes out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "core/events.h"

namespace launcher::folders {

using Clock = std::chrono::steady_clock;

struct FolderMoveProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
void to_json(nlohmann::ordered_json& json, const FolderMoveProgress& progress);

// The pacing of the event; tests put in their own clock.
struct MoveClock {
  Clock::duration interval = std::chrono::milliseconds(120);
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

class FolderMovingThrottle {
 public:
  // Counts the first interval from now: the start of the job.
  FolderMovingThrottle(EventSink& events, MoveClock clock);

 private:
  friend void emit_folder_moving(FolderMovingThrottle&, std::uint64_t, std::uint64_t);
  EventSink& events_;
  MoveClock clock_;
  Clock::time_point last_;
};

// Sends "folder:moving" unless the copy is unfinished (done != total) and the
// last event, or the start, is less than one interval ago.
void emit_folder_moving(FolderMovingThrottle& throttle, std::uint64_t done, std::uint64_t total);

}  // namespace launcher::folders
