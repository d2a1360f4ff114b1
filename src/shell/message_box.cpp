/*
 * Builds the error dialog and ties the caller's callback to its response signal: the callback is
 * moved to the heap, owned by that signal connection and deleted with it.
 */
#include "shell/message_box.h"

#include <utility>

namespace launcher::shell {
namespace {

using Done = std::function<void()>;

void on_response(GtkDialog* dialog, gint, gpointer data) {
  auto* done = static_cast<Done*>(data);
  // Taken out of its holder before it runs, so a further response finds nothing left to call; an
  // empty callback is skipped.
  if (*done) std::exchange(*done, nullptr)();
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_message_box(GtkWindow* parent, const std::string& message, std::function<void()> done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Hearthlode");
  gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)),
                        [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace launcher::shell
