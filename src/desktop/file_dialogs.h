// The native file dialogs, as commands reach them: a state object registered
// under this type (the window side registers the GTK chooser; tests register
// tests/support/fake_file_dialogs.h). Both calls wait on the runtime while the
// player chooses; the dialog itself runs on the window's thread, over the
// launcher's window.
//
//   auto& dialogs = app.state<desktop::FileDialogs>();
//   auto folder = co_await dialogs.pick_folder({.title = "Choose the game folder"});  // Result<optional<path>>
//   auto jars = co_await dialogs.pick_files({.title = "Add mod files",
//                                            .filters = {{"Mod files", {"*.jar"}}}});
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::desktop {

// The failure of a dialog that ended without answering: it could not be
// shown, or the window went away first.
inline constexpr std::string_view kDialogClosed = "channel closed";

struct FileFilter {
  std::string name;                   // shown in the dialog, e.g. "Mod files"
  std::vector<std::string> patterns;  // e.g. {"*.jar"}
};

struct FolderDialog {
  std::string title;
  std::optional<std::filesystem::path> start;  // folder shown first
};

struct FilesDialog {
  std::string title;
  std::vector<FileFilter> filters;  // none: every file
  bool multiple = true;
  std::optional<std::filesystem::path> start;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen folder; none when the player cancels; kDialogClosed when the
  // dialog ended without an answer.
  virtual runtime::Task<Result<std::optional<std::filesystem::path>>> pick_folder(FolderDialog dialog) = 0;
  // The chosen files; empty when the player cancels; kDialogClosed when the
  // dialog ended without an answer.
  virtual runtime::Task<Result<std::vector<std::filesystem::path>>> pick_files(FilesDialog dialog) = 0;
};

}  // namespace launcher::desktop
