#include "shell/message_box.h"

#include <utility>

namespace launcher::shell {
namespace {

using Done = std::function<void(bool ok)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  // Closing it any other way (Escape, the window's close) counts as Cancel.
  if (*done) std::exchange(*done, nullptr)(response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_message_box(GtkWindow* parent, const webui::DialogRequest& request, std::function<void(bool ok)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      request.confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, request.confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
      "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Hearthlode");
  gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)),
                        [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace launcher::shell
