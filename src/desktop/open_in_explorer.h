// Opening a link or a folder for the player with the desktop's own handler.
#pragma once

#include <chrono>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::desktop {

// How long the answer waits for the desktop's handler to end. A handler
// hands the target on (or fails to) and ends at once; one still running
// after this (xdg-open on a desktop it does not know runs the file manager
// or browser itself, in the foreground) has opened the target.
inline constexpr runtime::Duration kOpenerVerdictWait = std::chrono::seconds(4);

// Opens a link or a folder with the desktop's default handler (xdg-open, as
// the endpoints name it), the target as its one argument. The handler's exit
// status is the answer: fails with "Couldn't open {}: {}" (the target, the
// system's error or how the handler ended) when it cannot start or ends
// other than with 0 within `wait`. A handler still running then counts as
// done and is reaped when it ends, with no thread waiting for it.
runtime::Task<Result<void>> open_in_explorer(App app, std::string target, runtime::Duration wait = kOpenerVerdictWait);

}  // namespace launcher::desktop
