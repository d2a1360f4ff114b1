#include "minecraft/process/game_arg_file.h"

#include "platform/folders.h"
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
  // anything in it, nor look inside. Making it sweeps away the folders of
  // launchers killed during a start-up check, token and all.
  auto made = TRY(platform::make_private_temp_folder(kFolderName));
  GameArgFile file(std::move(made));
  TRY(platform::write_file_atomic(file.path(), java_argument_file_text(args)));
  return file;
}

}  // namespace launcher::process
