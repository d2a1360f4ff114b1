// Java takes its class path and its library path each as one text, entries
// joined by the system's separator, with no way to quote an entry that holds
// the separator itself: such an entry would silently become two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace launcher::minecraft::meta {

// The entries joined, or "{entry} can't be on a Java {list_name}: it holds
// "{separator}"" for the first entry that holds the separator.
Result<std::string> java_path_list(const std::vector<std::filesystem::path>& entries, std::string_view list_name);

}  // namespace launcher::minecraft::meta
