// Where the JVM writes its fatal-error report. The report holds the whole
// command line and environment (the access token, the companion mod's
// token), so it goes into a folder only the player can enter rather than
// into the instance folder, which others may read.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace launcher::process {

// <instance folder>/logs/jvm-crashes, made if missing and narrowed to the
// player alone; a link at its place is refused, never followed.
Result<std::filesystem::path> private_crash_folder(const std::filesystem::path& instance_folder);

// The JVM option that sends the fatal-error report into that folder.
std::string jvm_error_file_option(const std::filesystem::path& crash_folder);

}  // namespace launcher::process
