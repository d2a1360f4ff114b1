/*
 * Renames each legacy name from the old folder to the new one in list order, gathering failures as
 * text rather than stopping at the first.
 */
#include "main/legacy_files.h"

#include <fmt/format.h>

namespace launcher {
namespace fs = std::filesystem;

std::vector<std::string> move_legacy_files(const fs::path& app_data, const fs::path& launcher_root,
                                           const Renamer& move_one) {
  std::vector<std::string> failures;
  for (std::string_view name : kLegacyNames) {
    const fs::path from = app_data / name;
    const fs::path to = launcher_root / name;
    // With an error_code, a lookup that fails doesn't throw but answers false, as if nothing were
    // there.
    std::error_code ec;
    // exists() follows links, so a dangling link counts as nothing there.
    if (!fs::exists(from, ec) || fs::exists(to, ec)) continue;
    if (auto moved = move_one(from, to); !moved)
      failures.push_back(
          fmt::format("couldn't move {} into .launcher: {}", from.string(), moved.error().code().message()));
  }
  return failures;
}

}  // namespace launcher
