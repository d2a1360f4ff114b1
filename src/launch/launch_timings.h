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
  // How soon a cancel stops the preparation where it waits, a sign-in or
  // metadata request in flight included.
  runtime::Duration cancel_poll = 100ms;
  // installed.json's lock, while another instance holds it: tried again this
  // often, and given up (with a line on stderr) after this long. Another
  // instance holds it only for one read and write; longer means it hangs.
  runtime::Duration record_lock_retry = 250ms;
  runtime::Duration record_lock_wait = 2min;
};

}  // namespace launcher::launch
