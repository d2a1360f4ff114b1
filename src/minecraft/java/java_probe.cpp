/*
 * Finds an installed Java by running candidates and reading what they print. probe_java gets an
 * ordered list from java_candidates, runs one program after another and hands its standard error
 * to read_java_version; the first text that yields a report ends the search. system_info_json
 * turns a finished report into text. Nothing is kept between calls, so a repeated probe runs the
 * programs again.
 */
#include "minecraft/java/java_probe.h"

#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/ascii_text.h"
#include "core/unicode_trim.h"
#include "core/utf8.h"
#include "platform/child_process.h"
#include "platform/system_memory.h"
#include "platform/os_values.h"

namespace launcher::minecraft::java {
namespace fs = std::filesystem;

ProbeEnvironment ProbeEnvironment::from_process() {
  auto get = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A variable that is set but empty comes back as an empty string, not as none; java_candidates
    // then drops it because an empty path is not absolute.
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  return {get("JAVA_HOME"), get("PATH")};
}

std::vector<fs::path> java_candidates(const std::string& java_path, const ProbeEnvironment& env) {
  std::vector<fs::path> candidates;
  if (!java_path.empty()) candidates.emplace_back(java_path);
  const fs::path java_program(platform::kOs.java_program);  // bin/java
  // Like a PATH folder, an empty or relative JAVA_HOME would run a java from
  // whatever folder the launcher was started in.
  if (env.java_home && fs::path(*env.java_home).is_absolute())
    candidates.push_back(fs::path(*env.java_home) / java_program);
  if (env.path) {
    for (const std::string_view entry : split(*env.path, ':')) {
      const fs::path folder(entry);
      if (!folder.is_absolute()) continue;
      auto java = folder / java_program.filename();
      std::error_code ec;
      // The error_code form does not throw, so a folder that can't be read counts as holding no
      // java and the search goes on.
      if (fs::is_regular_file(java, ec)) candidates.push_back(std::move(java));
    }
  }
  return candidates;
}

std::optional<JavaReport> read_java_version(std::string candidate, std::string_view stderr_bytes) {
  const std::string text = utf8_lossy(stderr_bytes);
  const auto lines = lines_of(text);
  if (lines.empty()) return std::nullopt;
  auto first_quote = lines[0].find('"');
  if (first_quote == std::string_view::npos) return std::nullopt;
  auto after = lines[0].substr(first_quote + 1);
  JavaReport report;
  report.path = std::move(candidate);
  // A first line of openjdk version "17.0.8" gives 17.0.8. Without a closing quote, find returns
  // npos and substr takes the rest of the line.
  report.version = std::string(after.substr(0, after.find('"')));
  if (lines.size() > 1) {
    auto second = lines[1];
    // "OpenJDK Runtime Environment (build 17.0.8+7)" becomes "OpenJDK Runtime Environment"; a line
    // without " (build" is kept whole.
    report.runtime = std::string(trim_unicode_space(second.substr(0, second.find(" (build"))));
  }
  return report;
}

SystemReport probe_java(const std::string& java_path, const ProbeEnvironment& env,
                        std::chrono::steady_clock::duration time_limit) {
  SystemReport report{std::string(platform::kOs.system_report_os), std::string(platform::kOs.system_report_arch),
                      std::nullopt, std::nullopt};
  // Shifting by 20 divides by 1048576 and rounds down: 17179869184 bytes give 16384.
  if (auto bytes = platform::total_memory_bytes()) report.totalMemoryMb = *bytes >> 20;
  for (const auto& candidate : java_candidates(java_path, env)) {
    // Only the first two lines matter; a candidate that floods its output
    // must not fill the memory.
    auto run = platform::run_captured({.program = candidate, .args = {"-version"}}, time_limit, kMaxVersionOutput);
    // The limit applies to each candidate, so three that hang take about 30 seconds at the default
    // of 10. The exit code is not looked at; only the text decides.
    if (!run || run->timed_out) continue;
    if (auto java = read_java_version(candidate.string(), run->err)) {
      report.java = std::move(java);
      break;
    }
  }
  return report;
}

std::string system_info_json(const SystemReport& report) {
  // Starts as JSON null, so the key is still written when no Java was found.
  nlohmann::ordered_json java = nullptr;
  if (report.java)
    java = {{"path", report.java->path}, {"version", report.java->version}, {"runtime", report.java->runtime}};
  nlohmann::ordered_json memory = nullptr;
  if (report.totalMemoryMb) memory = *report.totalMemoryMb;
  nlohmann::ordered_json out = {
      {"os", report.os}, {"arch", report.arch}, {"totalMemoryMb", memory}, {"java", java}};
  // Paths need not be UTF-8; the pages get them readable rather than no report.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace launcher::minecraft::java
