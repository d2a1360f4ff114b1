// A successful launch's entry in installed.json, written so that the game's
// events never wait on another instance's lock on the record.
#pragma once

#include <string>

#include "core/app.h"
#include "launch/launch_timings.h"
#include "runtime/runtime.h"

namespace launcher::launch {

// Writes the entry at once when the record's lock is free, so the pages find
// it there by the time they hear launch:done. While another instance holds
// the lock, a task of its own tries again every record_lock_retry and gives
// up after record_lock_wait; the caller goes on at once. What goes wrong is
// a line on stderr.
runtime::Task<void> record_launch_unblocked(App app, std::string profile_id, std::string version,
                                            LaunchTimings timings);

}  // namespace launcher::launch
