// installed.json: for every profile launched on this computer, the loader
// and game version of its last successful launch and when it was. Changed
// entry by entry under the record's lock, so instances sharing the data
// folder keep each other's entries; no copy is kept in memory.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "records/record.h"

namespace launcher::launch {

struct Installed {
  std::string version;  // "{loader} {gameVersion}" as the profile spells them
  std::uint64_t installedAt = 0;  // Unix seconds
};

// By profile id, in byte order.
using InstalledMap = std::map<std::string, Installed>;

// Whole seconds since the Unix epoch; 0 before 1970.
std::uint64_t unix_seconds_now();

// Empty when the file is missing, unreadable or breaks the record's rules.
InstalledMap read_installed(const App& app);
// The compact form the commands answer.
std::string installed_json(const InstalledMap& installed);

// Sets the profile's entry to the given version and now when the record's
// lock is free now; false, with nothing written, while another instance
// holds it.
Result<bool> try_record_launch(const App& app, const std::string& profile_id, std::string version);
// Removes the profile's entry, writing only when there was one; answers the
// map that remains, other instances' entries included.
Result<InstalledMap> forget_installed(const App& app, const std::string& profile_id);

// Command list_installed.
Result<commands::JsonText> list_installed(const App& app);

}  // namespace launcher::launch

template <>
inline constexpr auto launcher::records::describe<launcher::launch::Installed> = [] {
  using launcher::launch::Installed;
  return record<Installed>("Installed", required("version", &Installed::version),
                           required("installedAt", &Installed::installedAt))
      .object_only();
}();
