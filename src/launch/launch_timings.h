// The waits of a launch, in one place; tests scale them down.
#pragma once

#include <chrono>

#include "runtime/runtime.h"

namespace launcher::launch {

using namespace std::chrono_literals;

struct LaunchTimings {
  runtime::Duration progress_interval = 150ms;  // between two download progress events
  // The game must survive this many looks, one after each pause, before the
  // launch counts as done.
  int startup_looks = 20;
  runtime::Duration startup_pause = 100ms;
};

}  // namespace launcher::launch
