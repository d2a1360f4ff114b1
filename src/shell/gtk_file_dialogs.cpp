#include "shell/gtk_file_dialogs.h"

#include <functional>
#include <memory>

#include "runtime/sync.h"
#include "shell/main_thread.h"

namespace launcher::shell {
namespace {
namespace fs = std::filesystem;

struct Chooser {
  GtkFileChooserAction action;
  std::string title;
  std::vector<desktop::FileFilter> filters;
  bool multiple = false;
  std::optional<fs::path> start;
};

using Answer = runtime::Queue<std::vector<fs::path>>;

// The answer's sending side. Whoever holds it last (the job on its way to
// the main thread, then the open dialog) closes the channel when it goes,
// after the answer if there was one: a dialog that is never shown, or that
// ends without a response, then fails the waiting command instead of
// leaving it waiting for good.
class Reply {
 public:
  explicit Reply(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { answer_->close(); }
  void send(std::vector<fs::path> chosen) { answer_->send(std::move(chosen)); }

 private:
  std::shared_ptr<Answer> answer_;
};

// Main thread: runs the chooser and sends the chosen paths (none when
// cancelled).
void open_chooser(GtkWindow* parent, const Chooser& c, std::shared_ptr<Reply> reply) {
  const bool folder = c.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(c.title.c_str(), parent, c.action, folder ? "_Select" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, c.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (c.start) gtk_file_chooser_set_current_folder(chooser, c.start->c_str());
  for (const auto& f : c.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);

  // The reply lives as long as the dialog's handler: it goes when the
  // dialog is finalised, answered or not.
  auto* pending = new std::shared_ptr<Reply>(std::move(reply));
  g_signal_connect_data(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     auto& reply = *static_cast<std::shared_ptr<Reply>*>(data);
                     std::vector<fs::path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* l = names; l; l = l->next) {
                         chosen.emplace_back(static_cast<char*>(l->data));
                         g_free(l->data);
                       }
                       g_slist_free(names);
                     }
                     reply->send(std::move(chosen));
                     g_object_unref(dialog);
                   }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Reply>*>(data); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

runtime::Task<Result<std::vector<fs::path>>> choose(GtkWindow* parent, Chooser chooser) {
  auto answer = std::make_shared<Answer>();
  auto reply = std::make_shared<Reply>(answer);
  on_main_thread([parent, chooser = std::move(chooser), reply = std::move(reply)]() mutable {
    open_chooser(parent, chooser, std::move(reply));
  });
  auto chosen = co_await answer->receive();
  if (!chosen) co_return fail(std::string(desktop::kDialogClosed));
  co_return std::move(*chosen);
}

}  // namespace

runtime::Task<Result<std::optional<fs::path>>> GtkFileDialogs::pick_folder(desktop::FolderDialog dialog) {
  // Named first: g++ 12 destroys a braced temporary inside a co_await expression twice.
  Chooser chooser{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(dialog.title), {}, false, std::move(dialog.start)};
  auto answered = co_await choose(parent_, std::move(chooser));
  auto chosen = CO_TRY(std::move(answered));
  std::optional<fs::path> folder;
  if (!chosen.empty()) folder = std::move(chosen.front());
  co_return folder;
}

runtime::Task<Result<std::vector<fs::path>>> GtkFileDialogs::pick_files(desktop::FilesDialog dialog) {
  Chooser chooser{GTK_FILE_CHOOSER_ACTION_OPEN, std::move(dialog.title), std::move(dialog.filters), dialog.multiple,
                  std::move(dialog.start)};
  auto answered = co_await choose(parent_, std::move(chooser));
  co_return answered;
}

}  // namespace launcher::shell
