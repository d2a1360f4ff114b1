// installed.json's entry for a profile set as a launch sets it, waiting for
// the record's lock however long another instance holds it. A launch itself
// never waits: it tries (try_record_launch) and tries again later.
#pragma once

#include <string>

#include "folders/data_folder.h"
#include "launch/installed_profiles.h"
#include "records/record_file.h"

namespace launcher::test {

inline Result<void> record_launch(const App&, const std::string& profile_id, std::string version) {
  auto path = TRY(folders::data_file_path("installed.json"));
  return records::change_record_file<launch::InstalledMap>(path, [&](launch::InstalledMap& installed) -> Result<bool> {
    installed[profile_id] = launch::Installed{version, launch::unix_seconds_now()};
    return true;
  });
}

}  // namespace launcher::test
