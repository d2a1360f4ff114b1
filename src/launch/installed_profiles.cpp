/*
 * Reads and changes the launch records straight from their file on each call. The two writers pass
 * a small edit function to the record layer, which applies it to the map it read, so no caller
 * writes back an older map.
 */
#include "launch/installed_profiles.h"

#include <chrono>

#include "folders/data_files.h"
#include "folders/data_folder.h"
#include "records/record_file.h"

namespace launcher::launch {

namespace {

using folders::kInstalledFile;

}  // namespace

std::uint64_t unix_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 counts negative, which would wrap to a huge unsigned number.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

InstalledMap read_installed(const App&) {
  auto path = folders::data_file_path(kInstalledFile);
  // A failed path lookup also reads as no entries.
  if (!path) return {};
  return records::read_record_file<InstalledMap>(*path).value_or(InstalledMap{});
}

std::string installed_json(const InstalledMap& installed) { return records::to_compact(installed); }

namespace {

// The function holds profile_id by reference and must run while that string lives; the version is
// its own. The time is taken when the edit runs.
std::function<Result<bool>(InstalledMap&)> set_entry(const std::string& profile_id, std::string version) {
  return [&profile_id, version = std::move(version)](InstalledMap& installed) -> Result<bool> {
    installed[profile_id] = Installed{version, unix_seconds_now()};
    return true;
  };
}

}  // namespace

Result<bool> try_record_launch(const App&, const std::string& profile_id, std::string version) {
  auto path = TRY(folders::data_file_path(kInstalledFile));
  auto written = TRY(records::try_update_record_file<InstalledMap>(path, set_entry(profile_id, std::move(version))));
  return written.has_value();
}

Result<InstalledMap> forget_installed(const App&, const std::string& profile_id) {
  auto path = TRY(folders::data_file_path(kInstalledFile));
  // erase returns 0 for an unknown id, which tells the update that nothing changed.
  auto updated = TRY(records::update_record_file<InstalledMap>(
      path, [&](InstalledMap& installed) -> Result<bool> { return installed.erase(profile_id) > 0; }));
  return std::move(updated.value);
}

Result<commands::JsonText> list_installed(const App& app) {
  return commands::JsonText{installed_json(read_installed(app))};
}

}  // namespace launcher::launch
