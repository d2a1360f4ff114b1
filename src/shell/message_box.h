// The launcher's own message box, for what the launcher itself has to tell
// the player when its pages cannot (the pages never reach it).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace launcher::shell {

// Opens a modal message box with an OK button over `parent` (centred on the
// screen without one) and returns at once; `done` runs on the main thread
// once the player closes it, however it is closed. Main thread only.
void show_message_box(GtkWindow* parent, const std::string& message, std::function<void()> done);

}  // namespace launcher::shell
