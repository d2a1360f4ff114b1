// UTF-8 checks for bytes that come from outside (child output, paths).
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace launcher
