// Installing the downloaded release and restarting the program: the body of
// the update_restart command.
#pragma once

#include "core/result.h"
#include "updater/updates.h"

namespace launcher::updater {

// Verifies the release again, writes the bundle beside the running
// program's file, starts it once there (ProcessHooks::start_check), swaps
// it for that file and replaces the process with the new program. Returns
// only when the process was not replaced: on failure with the reason.
Result<void> install_release(Updates& updates, const PendingRelease& release);

// Ends this process and starts the program's file again.
Result<void> restart_program(Updates& updates);

// Installs the pending release, or restarts the program when none is
// pending. Refused while a launch is prepared or the game runs. Returns only
// when the process was not replaced. A failed install sets the status to
// failed with the answer's sentence and keeps the release for the next
// restart to try again.
Result<void> update_restart(const App& app);

}  // namespace launcher::updater
