#pragma once

#include <string>

#include "core/app.h"
#include "core/result.h"

namespace launcher {

// Opens a link or a folder with the desktop's default handler (xdg-open, as
// the endpoints name it), the target as its one argument, and does not wait
// for it; the handler is reaped when it ends, with no thread waiting. Fails with
// "Couldn't open {}: {}" (the target, the system's error) when it cannot start.
Result<void> open_in_explorer(const App& app, const std::string& target);

}  // namespace launcher
