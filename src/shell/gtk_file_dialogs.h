// The file dialogs as GTK's native chooser (the desktop portal's dialog where
// there is one), opened over the launcher's window.
#pragma once

#include <gtk/gtk.h>

#include "desktop/file_dialogs.h"

namespace launcher::shell {

class GtkFileDialogs final : public desktop::FileDialogs {
 public:
  explicit GtkFileDialogs(GtkWindow* parent) : parent_(parent) {}
  runtime::Task<Result<std::optional<std::filesystem::path>>> pick_folder(desktop::FolderDialog dialog) override;
  runtime::Task<Result<std::vector<std::filesystem::path>>> pick_files(desktop::FilesDialog dialog) override;

 private:
  GtkWindow* parent_;
};

}  // namespace launcher::shell
