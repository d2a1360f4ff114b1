#include "minecraft/java/java_release.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "core/ascii_text.h"
#include "core/guarded.h"
#include "platform/child_process.h"
#include "platform/whole_file.h"

namespace launcher::minecraft::java {

namespace {

namespace fs = std::filesystem;

// A release file is a few hundred bytes of KEY="value" lines; the settings a
// JVM lists are a few kilobytes.
constexpr std::uint64_t kMaxReleaseBytes = 64 * 1024;
constexpr std::size_t kMaxSettingsOutput = 256 * 1024;

std::optional<int> leading_number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value <= 0) return std::nullopt;
  return value;
}

// The value of the first line of text that begins with key, surrounding
// spaces and a carriage return dropped.
std::optional<std::string_view> value_after(std::string_view text, std::string_view key) {
  for (std::string_view line : split(text, '\n')) {
    while (line.starts_with(' ') || line.starts_with('\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (line.ends_with('\r') || line.ends_with(' ')) line.remove_suffix(1);
    return line;
  }
  return std::nullopt;
}

// A program is asked again once the file at its path is another: a runtime
// updated in place, a wrapper edited.
struct Asked {
  std::string path;
  fs::file_time_type written;
  std::uintmax_t size = 0;
  auto operator<=>(const Asked&) const = default;
};

Guarded<std::map<Asked, std::optional<int>>> g_answers;

std::optional<int> ask_program(const fs::path& java, std::chrono::steady_clock::duration limit) {
  std::error_code ec;
  const auto written = fs::last_write_time(java, ec);
  if (ec) return std::nullopt;
  const auto size = fs::file_size(java, ec);
  if (ec) return std::nullopt;
  Asked key{java.string(), written, size};
  if (auto known = g_answers.with([&](const auto& answers) -> std::optional<std::optional<int>> {
        auto found = answers.find(key);
        if (found == answers.end()) return std::nullopt;
        return found->second;
      }))
    return *known;
  const platform::ProcessSpec spec{.program = java, .args = {"-XshowSettings:properties", "-version"}};
  auto run = platform::run_captured(spec, limit, kMaxSettingsOutput);
  // A program that could not be run or took too long may answer next time.
  if (!run || run->timed_out) return std::nullopt;
  const auto version = feature_version_from_settings(run->err);
  g_answers.with([&](auto& answers) { answers[key] = version; });
  return version;
}

}  // namespace

std::optional<int> feature_version_of(std::string_view version) {
  if (version.starts_with('"')) version.remove_prefix(1);
  // Before Java 9 the version began with "1.": 1.8.0_412 is Java 8.
  if (version.starts_with("1.")) version.remove_prefix(2);
  return leading_number(version);
}

std::optional<int> feature_version_from_release(std::string_view text) {
  const auto value = value_after(text, "JAVA_VERSION=");
  if (!value) return std::nullopt;
  return feature_version_of(*value);
}

std::optional<int> feature_version_from_settings(std::string_view output) {
  const auto value = value_after(output, "java.version = ");
  if (!value) return std::nullopt;
  return feature_version_of(*value);
}

std::optional<int> java_feature_version(const fs::path& java, std::chrono::steady_clock::duration limit) {
  std::error_code ec;
  const auto program = fs::canonical(java, ec);
  if (ec) return std::nullopt;
  if (const auto text = platform::read_file_bytes(program.parent_path().parent_path() / "release", kMaxReleaseBytes))
    if (const auto version = feature_version_from_release(*text)) return version;
  return ask_program(java, limit);
}

bool java_reads_argument_files(const fs::path& java, std::chrono::steady_clock::duration limit) {
  const auto version = java_feature_version(java, limit);
  return version && *version >= 9;
}

}  // namespace launcher::minecraft::java
