// Which Java a java program is. Its runtime's `release` file tells without
// running anything: every runtime image since Java 9 carries one at its top
// (<home>/release, beside bin/), and most Java 8 builds do too. A program
// without one (a runtime that lacks it, a wrapper script) is asked itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace launcher::minecraft::java {

// How long a program asked for its version gets to answer; one that takes
// longer counts as of unknown version.
inline constexpr std::chrono::steady_clock::duration kVersionQueryLimit = std::chrono::seconds(5);

// The feature version a version text names: 8 for "1.8.0_412" or "1.8",
// 17 for "17.0.8", 21 for "21"; none for anything else.
std::optional<int> feature_version_of(std::string_view version);

// The feature version in a release file's JAVA_VERSION line; none without a
// readable one.
std::optional<int> feature_version_from_release(std::string_view release_text);

// The feature version in what "java -XshowSettings:properties -version"
// prints: its java.version line (1.8.0_412 is 8, 17.0.15 is 17). A line of the player's own
// JAVA_TOOL_OPTIONS that the JVM echoes first does not get in the way.
std::optional<int> feature_version_from_settings(std::string_view output);

// The feature version of the runtime the java program belongs to (links to
// the program followed, as starting it does): its release file's, else the
// program's own answer, asked once for as long as the file at that path
// stays the same, within the limit. None when neither tells. Runs a
// program: callers use the blocking pool.
std::optional<int> java_feature_version(const std::filesystem::path& java,
                                        std::chrono::steady_clock::duration limit = kVersionQueryLimit);

// Whether the program expands "@file" arguments into the file's arguments,
// which Java does from 9 on. An unknown version counts as one that does not.
bool java_reads_argument_files(const std::filesystem::path& java,
                               std::chrono::steady_clock::duration limit = kVersionQueryLimit);

}  // namespace launcher::minecraft::java
