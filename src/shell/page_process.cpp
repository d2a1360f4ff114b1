/*
 * Listens for the end of the web view's page process, logs each end with its reason and asks the
 * restart limit whether to try again. A yes loads the start address anew in the same view; a no
 * opens a message box whose callback closes the window. The record with the window and the restart
 * state belongs to the signal connection and is deleted with it.
 */
#include "shell/page_process.h"

#include <string>

#include <fmt/format.h>

#include "core/log_line.h"
#include "shell/message_box.h"
#include "webui/page_assets.h"

namespace launcher::shell {
namespace {

// The launcher writes its diagnostics to standard error only: a terminal when
// started from one, else wherever the desktop keeps a program's output (on
// most systems the user's journal).
constexpr const char* kStoppedWorking =
    "The launcher's window stopped working: its page process kept ending. "
    "The reasons are in the launcher's error output (the terminal it was started from, or the system journal). "
    "The launcher closes now; start it again.";

// The window is borrowed, so it must outlive the view's signal connection.
struct Watch {
  GtkMainWindow* window;
  webui::PageRestarts restarts;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "the launcher ended it";
  }
  return "for an unknown reason";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // Asked once for each end and kept, so that the log line and the branch below act on the same
  // answer.
  const bool reload = watch->restarts.may_reload(std::chrono::steady_clock::now());
  log_line("window", fmt::format("the page process ended: {}; {}", reason_text(reason),
                                 reload ? "loading the pages again" : "it keeps ending, so the pages stay closed"));
  if (reload) {
    webkit_web_view_load_uri(view, std::string(webui::kStartAddress).c_str());
    return;
  }
  GtkMainWindow* window = watch->window;
  // A window that is not visible makes no useful parent, so the box then goes to the centre of the
  // screen.
  show_message_box(window->is_visible() ? window->gtk() : nullptr, kStoppedWorking, [window] { window->close(); });
}

}  // namespace

void reload_pages_when_their_process_ends(GtkMainWindow& window, WebKitWebView* view, webui::PageRestartLimit limit) {
  auto* watch = new Watch{&window, webui::PageRestarts(limit)};
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated), watch,
                        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

}  // namespace launcher::shell
