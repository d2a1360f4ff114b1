#include "minecraft/process/game_arg_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folders.h"
#include "platform/open_folder.h"

namespace launcher::process {

namespace fs = std::filesystem;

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
  auto made = TRY(platform::make_private_temp_folder("hearthlode-args-"));
  GameArgFile file(std::move(made));
  auto folder = TRY(platform::OpenFolder::open(file.folder_, false));
  auto fd = TRY(folder.create_file(kName, 0600));
  const std::string text = java_argument_file_text(args);
  std::string_view left = text;
  while (!left.empty()) {
    const ssize_t n = ::write(fd.get(), left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (auto closed = fd.close()) return fail(closed.message());
  return file;
}

GameArgFile::~GameArgFile() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove(path(), ignored);
  fs::remove(folder_, ignored);
}

}  // namespace launcher::process
