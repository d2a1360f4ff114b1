#include "folders/move_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace launcher::folders {

std::string move_error_text(std::error_code error, const std::filesystem::path& folder) {
  const std::string shown = folder.string();
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case EACCES:
      case EPERM:
        return fmt::format("Hearthlode isn't allowed to write to {}", shown);
      case EROFS:
        return fmt::format("{} is on a read-only drive", shown);
      case ENOSPC:
      case EDQUOT:
        return fmt::format("There isn't enough space for the game files in {}", shown);
      default:
        break;
    }
  }
  return fmt::format("Couldn't move the game files to {}: {}", shown, error.message());
}

}  // namespace launcher::folders
