// The player's settings: settings.json in the data folder.
//
// No copy is kept in memory: every reader reads the file anew and takes the
// defaults when it cannot, so a save takes effect at each reader's next read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/result.h"
#include "records/record.h"

namespace launcher::settings {

struct Settings {
  std::uint32_t ramMb = 4096;
  bool fullscreen = false;
  bool autoConnect = true;
  bool closeOnLaunch = false;
  std::string javaPath;
  std::string theme = "dark";
  std::string serverUrl;
  bool discord = true;
  std::vector<std::string> library;
  std::vector<std::string> libraryHidden;

  bool operator==(const Settings&) const = default;
};

}  // namespace launcher::settings

template <>
inline constexpr auto launcher::records::describe<launcher::settings::Settings> = [] {
  using launcher::settings::Settings;
  using launcher::records::member;
  return launcher::records::record<Settings>(
      "Settings", member("ramMb", &Settings::ramMb), member("fullscreen", &Settings::fullscreen),
      member("autoConnect", &Settings::autoConnect), member("closeOnLaunch", &Settings::closeOnLaunch),
      member("javaPath", &Settings::javaPath), member("theme", &Settings::theme),
      member("serverUrl", &Settings::serverUrl), member("discord", &Settings::discord),
      member("library", &Settings::library), member("libraryHidden", &Settings::libraryHidden));
}();

namespace launcher::settings {

inline constexpr std::uint32_t kLeastRamMb = 1024;
inline constexpr std::uint32_t kMostRamMb = 65536;
inline constexpr std::size_t kMostLibraryIds = 1000;

Settings default_settings();

// settings.json as read and normalised as a save would store it, or none (no
// data folder, no file, not a valid record).
std::optional<Settings> load_settings();

// What every reader uses: load_settings, else the defaults.
Settings current_settings();

// Valid profile ids in the order of their first appearance, at most 1000.
std::vector<std::string> normalize_library_ids(const std::vector<std::string>& ids);

// The values a save stores.
Settings normalize_settings(Settings settings);

// Commands.
Result<Settings> get_settings(const App& app);
Result<Settings> save_settings(const App& app, Settings settings);

}  // namespace launcher::settings
