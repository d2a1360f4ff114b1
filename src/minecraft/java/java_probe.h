// The system report: memory size and the Java the player has installed.
//
// Candidates, in order: the javaPath setting as stored (when not empty),
// JAVA_HOME/bin/java (when JAVA_HOME is an absolute path), then java in each absolute
// folder of PATH that holds a regular file of that name. Each runs with
// "-version"; the first whose first line of standard error holds a double
// quote answers. An empty or relative JAVA_HOME and PATH folder is skipped: they would run
// a java from whatever folder the launcher was started in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::minecraft::java {

struct JavaReport {
  std::string path;     // the candidate as it was tried
  std::string version;  // from the first line, between the double quotes
  std::string runtime;  // the second line, before " (build"
};

struct SystemReport {
  std::string os;
  std::string arch;
  std::optional<std::uint64_t> totalMemoryMb;
  std::optional<JavaReport> java;
};

// A candidate that has not exited after this long is killed and passed over.
inline constexpr std::chrono::steady_clock::duration kCandidateTimeLimit = std::chrono::seconds(10);

// What is kept of a candidate's output: a version report is a few lines.
inline constexpr std::size_t kMaxVersionOutput = 64 * 1024;

// The two environment variables the probe reads.
struct ProbeEnvironment {
  std::optional<std::string> java_home;
  std::optional<std::string> path;
  static ProbeEnvironment from_process();
};

std::vector<std::filesystem::path> java_candidates(const std::string& java_path,
                                                   const ProbeEnvironment& env);

// Reads what "java -version" printed on standard error; none when its first
// line holds no double quote.
std::optional<JavaReport> read_java_version(std::string candidate, std::string_view stderr_bytes);

// Never fails: nothing found gives no java. Blocks while candidates run, so
// callers run it on the blocking pool.
SystemReport probe_java(const std::string& java_path,
                        const ProbeEnvironment& env = ProbeEnvironment::from_process(),
                        std::chrono::steady_clock::duration time_limit = kCandidateTimeLimit);

// The answer of system_info: os, arch, totalMemoryMb (or null) and java
// (path, version, runtime; or null), in that order, as compact JSON.
std::string system_info_json(const SystemReport& report);

}  // namespace launcher::minecraft::java
