// Keeps the window working when the web view's page process ends (a crash,
// the system killing it for memory, a kill from outside): the reason goes to
// standard error and the pages load again. The native side keeps its state,
// so the reloaded pages find the signed-in player, a running game and its
// downloads as they were. When the process keeps ending, the player gets a
// message instead of a loop.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/window.h"
#include "webui/page_restarts.h"

namespace launcher::shell {

// Watches the window's web view for as long as it lives. Main thread only.
void reload_pages_when_their_process_ends(GtkMainWindow& window, WebKitWebView* view, webui::PageRestartLimit limit);

}  // namespace launcher::shell
