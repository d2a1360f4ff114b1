#include "minecraft/process/game_arg_file.h"

#include "platform/folders.h"
#include "platform/open_folder.h"
#include "platform/whole_file.h"

namespace launcher::process {

std::string java_argument_file_text(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    out += '"';
    for (char c : arg) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

Result<GameArgFile> GameArgFile::write(const std::vector<std::string>& args) {
  // A fresh folder (0700) of this process's own: nobody else can have put
  // anything in it, nor look inside.
  auto made = TRY(platform::make_private_temp_folder(kFolderName));
  GameArgFile file(std::move(made));
  // A launcher killed during a start-up check left its file, token and all.
  if (const auto base = platform::OpenFolder::open(file.folder_.parent_path(), false))
    platform::remove_abandoned_temporaries(*base, platform::abandoned_private_temp_folders(kFolderName, kName, kStaleAfter));
  TRY(platform::write_file_atomic(file.path(), java_argument_file_text(args)));
  return file;
}

GameArgFile::~GameArgFile() {
  if (folder_.empty()) return;
  // Reached without following a link: whatever was put in the folder's
  // place meanwhile, nothing but this file and its folder goes.
  const auto parent = platform::OpenFolder::open(folder_.parent_path(), false);
  if (!parent) return;
  const std::string name = folder_.filename().string();
  if (const auto own = parent->child_folder(name, false)) own->remove(kName);
  parent->remove_empty_folder(name);
}

}  // namespace launcher::process
