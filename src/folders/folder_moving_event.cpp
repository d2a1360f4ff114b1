/*
 * Reports copy progress as JSON, paced by the time of the last event sent; a skipped call leaves
 * that time alone.
 */
#include "folders/folder_moving_event.h"

#include <nlohmann/json.hpp>

namespace launcher::folders {

void to_json(nlohmann::ordered_json& json, const FolderMoveProgress& progress) {
  json = nlohmann::ordered_json{{"done", progress.done}, {"total", progress.total}};
}

// last_ reads the member clock_, as the parameter is already moved from; clock_ must stay declared
// before it.
FolderMovingThrottle::FolderMovingThrottle(EventSink& events, MoveClock clock)
    : events_(events), clock_(std::move(clock)), last_(clock_.now()) {}

void emit_folder_moving(FolderMovingThrottle& throttle, std::uint64_t done, std::uint64_t total) {
  Clock::time_point now = throttle.clock_.now();
  if (done != total && now - throttle.last_ < throttle.clock_.interval) return;
  throttle.last_ = now;
  throttle.events_.emit("folder:moving", FolderMoveProgress{done, total});
}

}  // namespace launcher::folders
