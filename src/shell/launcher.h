// The launcher's start-up with its window: the shared core start-up, the
// single-instance guard, the window with the pages and their bridge, the
// setup step's window half, and the event loop.
#pragma once

#include <chrono>
#include <functional>

#include "shell/bridge.h"
#include "webui/page_assets.h"
#include "webui/page_restarts.h"

namespace launcher::shell {

struct LauncherOptions {
  const webui::PageAssets* pages = nullptr;
  // The command table as the pages reach it; tests wrap it to add commands
  // of their own.
  std::function<CommandHandler(CommandHandler table)> wrap_commands;
  // How long the pages get to show the window before it is shown for them.
  std::chrono::milliseconds fallback_delay = std::chrono::seconds(3);
  // When the launcher stops bringing back pages whose process keeps ending.
  webui::PageRestartLimit page_restarts;
};

// Runs the launcher until its window closes; answers the exit code. A start
// that finds the launcher already running hands over to it and answers 0 at
// once.
int run_launcher(const LauncherOptions& options);

}  // namespace launcher::shell
