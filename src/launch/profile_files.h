// A profile's instance folder on disk: what it holds (for the removal
// dialog), moving it to the trash, and opening it in the file manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "records/record.h"
#include "runtime/runtime.h"

namespace launcher::launch {

struct ProfileFiles {
  bool exists = false;
  std::uint64_t bytes = 0;
  std::vector<std::string> worlds;  // sorted byte by byte
};

// <instances root>/<id> for an id that may name a folder ("Unknown profile"
// otherwise); the profile need not exist any more.
Result<std::filesystem::path> profile_instance_folder(const std::string& profile_id);

// Makes the instance folder when missing. Its parent (the folder of
// instance folders) is followed like any folder of the game folder; the
// profile's own, named by the catalog, is made and reached without
// following a link, so nothing a launch writes there lands elsewhere.
Result<void> make_instance_folder(const std::filesystem::path& instance_folder);

// Blocks: runs on the blocking pool.
ProfileFiles scan_profile_files(const std::filesystem::path& instance_folder);
Result<void> recycle_profile_folder(const std::filesystem::path& instance_folder);

// Commands.
runtime::Task<Result<ProfileFiles>> profile_files(App app, std::string profile_id);
runtime::Task<Result<commands::JsonText>> delete_profile_files(App app, std::string profile_id);
runtime::Task<Result<void>> open_profile_folder(App app, std::string profile_id);

}  // namespace launcher::launch

template <>
inline constexpr auto launcher::records::describe<launcher::launch::ProfileFiles> = [] {
  using launcher::launch::ProfileFiles;
  return record<ProfileFiles>("ProfileFiles", member("exists", &ProfileFiles::exists),
                              member("bytes", &ProfileFiles::bytes), member("worlds", &ProfileFiles::worlds));
}();
