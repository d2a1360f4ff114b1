#include "minecraft/java/java_release.h"

#include <charconv>
#include <cstdint>

#include "platform/whole_file.h"

namespace launcher::minecraft::java {

namespace {

// A release file is a few hundred bytes of KEY="value" lines.
constexpr std::uint64_t kMaxReleaseBytes = 64 * 1024;

std::optional<int> leading_number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> feature_version_from_release(std::string_view text) {
  constexpr std::string_view key = "JAVA_VERSION=";
  while (!text.empty()) {
    const auto cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    if (line.starts_with('"')) line.remove_prefix(1);
    // Before Java 9 the version began with "1.": 1.8.0_412 is Java 8.
    if (line.starts_with("1.")) line.remove_prefix(2);
    return leading_number(line);
  }
  return std::nullopt;
}

std::optional<int> java_feature_version(const std::filesystem::path& java) {
  std::error_code ec;
  const auto program = std::filesystem::canonical(java, ec);
  if (ec) return std::nullopt;
  const auto text = platform::read_file_bytes(program.parent_path().parent_path() / "release", kMaxReleaseBytes);
  if (!text) return std::nullopt;
  return feature_version_from_release(*text);
}

bool java_reads_argument_files(const std::filesystem::path& java) {
  const auto version = java_feature_version(java);
  return version && *version >= 9;
}

}  // namespace launcher::minecraft::java
