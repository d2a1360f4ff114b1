// Which Java a java program is, as its runtime's `release` file tells: every
// runtime image since Java 9 carries one at its top (<home>/release, beside
// bin/), and most Java 8 builds do too. Nothing is run to find out.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace launcher::minecraft::java {

// The feature version in a release file's JAVA_VERSION line: 8 for
// "1.8.0_412", 17 for "17.0.8", 21 for "21"; none without a readable one.
std::optional<int> feature_version_from_release(std::string_view release_text);

// The feature version of the runtime the java program belongs to (links to
// the program followed, as starting it does); none when its release file is
// missing or says nothing readable.
std::optional<int> java_feature_version(const std::filesystem::path& java);

// Whether the program expands "@file" arguments into the file's arguments,
// which Java does from 9 on. An unknown version counts as one that does not.
bool java_reads_argument_files(const std::filesystem::path& java);

}  // namespace launcher::minecraft::java
