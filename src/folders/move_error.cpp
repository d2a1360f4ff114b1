/*
 * Turns the error code of a failed move step into one sentence for the player. A copy error is
 * sorted by what it names: first a link, then an unreadable source entry, and with neither it goes
 * to move_error_text, which speaks of the target.
 */
#include "folders/move_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace launcher::folders {

std::string move_error_text(std::error_code error, const std::filesystem::path& folder) {
  const std::string shown = folder.string();
  // The cases are errno numbers, which hold their meaning in these two categories alone; the same
  // number from another category gets the general sentence.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case EACCES:
      case EPERM:
        return fmt::format("Hearthlode isn't allowed to write to {}", shown);
      case EROFS:
        return fmt::format("{} is on a read-only drive", shown);
      case ENOSPC:
      // A used-up quota stops the copy as a full drive does, even if the drive has room left.
      case EDQUOT:
        return fmt::format("There isn't enough space for the game files in {}", shown);
      default:
        break;
    }
  }
  return fmt::format("Couldn't move the game files to {}: {}", shown, error.message());
}

std::string copy_error_text(const platform::CopyError& error, const std::filesystem::path& target) {
  // Some file systems (those of many USB drives) hold no links at all, which
  // the system says as it says a missing permission.
  if (!error.link.empty() && (error.code == std::errc::operation_not_permitted ||
                              error.code == std::errc::operation_not_supported))
    return fmt::format("The drive of {} doesn't take symbolic links, and the game files hold one: {}",
                       target.string(), error.link.string());
  if (!error.link.empty())
    return fmt::format("Couldn't make the link {}: {}", error.link.string(), error.code.message());
  // For example, ENOSPC with neither path set says there isn't enough space in the target.
  if (error.unreadable.empty()) return move_error_text(error.code, target);
  const std::string shown = error.unreadable.string();
  if (error.code == std::errc::permission_denied || error.code == std::errc::operation_not_permitted)
    return fmt::format("Hearthlode isn't allowed to read {}", shown);
  return fmt::format("Couldn't read {}: {}", shown, error.code.message());
}

std::string copy_running_text(const std::filesystem::path& target) {
  return fmt::format("The game files are being copied to {} right now. Pick another folder.", target.string());
}

}  // namespace launcher::folders
