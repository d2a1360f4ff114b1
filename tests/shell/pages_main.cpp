// The launcher with its real pages and command table, for the window tests.
// PROBE_FALLBACK_MS sets how long the pages get to show the window.
#include <chrono>
#include <cstdlib>

#include "shell/launcher.h"

namespace launcher::shell {
const webui::PageAssets& launcher_pages();
}

int main() {
  launcher::shell::LauncherOptions options{.pages = &launcher::shell::launcher_pages()};
  if (const char* ms = std::getenv("PROBE_FALLBACK_MS")) options.fallback_delay = std::chrono::milliseconds(std::atoi(ms));
  return launcher::shell::run_launcher(options);
}
