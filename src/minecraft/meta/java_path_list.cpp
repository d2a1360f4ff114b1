/*
 * Joins paths into one separator-delimited text and refuses the whole list at the first entry that
 * can't be represented.
 */
#include "minecraft/meta/java_path_list.h"

#include <fmt/format.h>

#include "core/utf8.h"
#include "platform/os_values.h"

namespace launcher::minecraft::meta {

Result<std::string> java_path_list(const std::vector<std::filesystem::path>& entries, std::string_view list_name) {
  const std::string_view separator = platform::kOs.class_path_separator;
  std::string out;
  for (const auto& entry : entries) {
    const std::string& text = entry.native();
    if (text.find(separator) != std::string::npos)
      return fail(
          fmt::format("{} can't be on a Java {}: it holds \"{}\"", utf8_lossy(text), list_name, separator));
    // The separator goes in only once out holds text, so the result never starts with one added
    // here.
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

}  // namespace launcher::minecraft::meta
