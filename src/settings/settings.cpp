/*
 * Reads and writes the settings file, with normalize_settings applied in both directions. Bad
 * values are corrected or dropped rather than refused, so a save fails only when the path or the
 * write does. A failed read yields the defaults without writing them.
 */
#include "settings/settings.h"

#include <unordered_set>

#include "core/unicode_trim.h"
#include "folders/data_files.h"
#include "folders/data_folder.h"
#include "records/record_file.h"
#include "settings/profile_id.h"
#include "settings/server_url.h"

namespace launcher::settings {
namespace {

constexpr std::string_view kSettingsFileName = folders::kSettingsFile;

}  // namespace

Settings default_settings() { return Settings{}; }

std::optional<Settings> load_settings() {
  auto path = folders::data_file_path(kSettingsFileName);
  if (!path) return std::nullopt;
  // A hand-edited file may hold what a save would never write (1 MiB of
  // memory starts no game), so what is read goes through the same rules.
  return records::read_record_file<Settings>(*path).transform(normalize_settings);
}

Settings current_settings() { return load_settings().value_or(default_settings()); }

std::vector<std::string> normalize_library_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  std::unordered_set<std::string_view> seen;
  for (const auto& id : ids) {
    if (kept.size() == kMostLibraryIds) break;
    // The set holds views into ids, so it must not outlive them; invalid ids and repeats don't
    // count towards the limit.
    if (!valid_profile_id(id) || !seen.insert(id).second) continue;
    kept.push_back(id);
  }
  return kept;
}

Settings normalize_settings(Settings s) {
  // Clamped, then rounded down to a multiple of 256: 5000 becomes 4864. Both limits are such
  // multiples, so rounding cannot leave the range.
  s.ramMb = std::clamp(s.ramMb, kLeastRamMb, kMostRamMb) & ~std::uint32_t{0xFF};
  s.javaPath = std::string(trim_unicode_space(s.javaPath));
  if (s.theme != "light") s.theme = "dark";
  s.serverUrl = normalize_server_url(s.serverUrl).value_or("");
  s.library = normalize_library_ids(s.library);
  s.libraryHidden = normalize_library_ids(s.libraryHidden);
  return s;
}

Result<Settings> get_settings(const App&) { return current_settings(); }

Result<Settings> save_settings(const App&, Settings settings) {
  settings = normalize_settings(std::move(settings));
  auto path = TRY(folders::data_file_path(kSettingsFileName));
  TRY(records::write_record_file(path, settings));
  // The caller gets the values as stored, which may differ from those it sent.
  return settings;
}

}  // namespace launcher::settings
