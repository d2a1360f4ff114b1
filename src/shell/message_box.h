// The launcher's own message box, which the pages' window.alert and
// window.confirm open instead of the web view's built-in dialogs.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "webui/bridge_envelope.h"

namespace launcher::shell {

// Opens a modal message box over `parent` (centred on the screen without
// one) and returns at once; `done` runs on the main thread once the player
// closes it, with true for OK. Main thread only.
void show_message_box(GtkWindow* parent, const webui::DialogRequest& request, std::function<void(bool ok)> done);

}  // namespace launcher::shell
