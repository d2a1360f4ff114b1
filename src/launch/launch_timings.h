// The waits of a launch, in one place; tests scale them down.
#pragma once

#include <chrono>

#include "runtime/runtime.h"

namespace launcher::launch {

struct LaunchTimings {
  runtime::Duration progress_interval = std::chrono::milliseconds{150};  // between two download progress events
  // The game must survive this many looks, one after each pause, before the
  // launch counts as done.
  int startup_looks = 20;
  runtime::Duration startup_pause = std::chrono::milliseconds{100};
  // How soon a cancel stops the preparation where it waits, a sign-in or
  // metadata request in flight included.
  runtime::Duration cancel_poll = std::chrono::milliseconds{100};
  // installed.json's lock, while another instance holds it: tried again this
  // often, and given up (with a line on stderr) after this long. Another
  // instance holds it only for one read and write; longer means it hangs.
  runtime::Duration record_lock_retry = std::chrono::milliseconds{250};
  runtime::Duration record_lock_wait = std::chrono::minutes{2};
};

}  // namespace launcher::launch
