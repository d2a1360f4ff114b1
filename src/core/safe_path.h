// Paths built from outside text (a server's answer, a downloaded document, an
// archive's entry names) go through here, so that no such text can reach a
// file outside the folder it was meant for.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace launcher {

// A single file or folder name: not empty, not "." or "..", and holding no
// "/", "\" or NUL.
bool is_plain_name(std::string_view name);

// base joined with a relative path whose parts are separated by "/" (or
// "\", which outside documents also use). Refused, as none: an empty text,
// an absolute or rooted path, a drive prefix ("C:"), an empty, "." or ".."
// part, or a NUL anywhere.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace launcher
