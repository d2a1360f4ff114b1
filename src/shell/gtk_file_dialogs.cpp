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
  std::vector<platform::FileFilter> filters;
  bool multiple = false;
  std::optional<fs::path> start;
};

using Done = std::function<void(std::vector<fs::path>)>;

// Main thread: runs the chooser and calls done with the chosen paths (none
// when cancelled).
void open_chooser(GtkWindow* parent, const Chooser& c, Done done) {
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

  auto* pending = new Done(std::move(done));
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     std::unique_ptr<Done> done(static_cast<Done*>(data));
                     std::vector<fs::path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* l = names; l; l = l->next) {
                         chosen.emplace_back(static_cast<char*>(l->data));
                         g_free(l->data);
                       }
                       g_slist_free(names);
                     }
                     (*done)(std::move(chosen));
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

runtime::Task<std::vector<fs::path>> choose(GtkWindow* parent, Chooser chooser) {
  auto answer = std::make_shared<runtime::Queue<std::vector<fs::path>>>();
  on_main_thread([parent, chooser = std::move(chooser), answer] {
    open_chooser(parent, chooser, [answer](std::vector<fs::path> chosen) { answer->send(std::move(chosen)); });
  });
  auto chosen = co_await answer->receive();
  co_return chosen ? std::move(*chosen) : std::vector<fs::path>{};
}

}  // namespace

runtime::Task<std::optional<fs::path>> GtkFileDialogs::pick_folder(platform::FolderDialog dialog) {
  // Named first: g++ 12 destroys a braced temporary inside a co_await expression twice.
  Chooser chooser{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(dialog.title), {}, false, std::move(dialog.start)};
  auto chosen = co_await choose(parent_, std::move(chooser));
  if (chosen.empty()) co_return std::nullopt;
  co_return chosen.front();
}

runtime::Task<std::vector<fs::path>> GtkFileDialogs::pick_files(platform::FilesDialog dialog) {
  Chooser chooser{GTK_FILE_CHOOSER_ACTION_OPEN, std::move(dialog.title), std::move(dialog.filters), dialog.multiple,
                  std::move(dialog.start)};
  co_return co_await choose(parent_, std::move(chooser));
}

}  // namespace launcher::shell
