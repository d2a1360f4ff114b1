/*
 * Takes the profile's name from the environment and passes on only what can serve as a single
 * folder name, since "/" and "." are refused.
 */
#include "folders/data_profile.h"

#include <algorithm>
#include <cstdlib>

#include "core/unicode_trim.h"

namespace launcher::folders {

std::optional<std::string> valid_profile_name(std::string_view raw) {
  auto name = trim_unicode_space(raw);
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  // all_of holds for an empty range, hence the separate test.
  if (name.empty() || !std::ranges::all_of(name, allowed)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> profile_env_name() {
  const char* value = std::getenv("LAUNCHER_PROFILE");
  if (!value) return std::nullopt;
  return valid_profile_name(value);
}

}  // namespace launcher::folders
