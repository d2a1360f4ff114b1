// Paths built from outside text (a server's answer, a downloaded document, an
// archive's entry names) go through here, so that no such text can reach a
// file outside the folder it was meant for.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace launcher {

// Whether the text holds a C0 control character (NUL, a line break, ESC and
// the like), DEL, a C1 control or a line or paragraph separator (as UTF-8).
bool has_control_character(std::string_view text);

// A single file or folder name: not empty, not "." or "..", and holding no
// "/", "\" or control character (has_control_character): a name from
// outside then can neither forge a log line nor drive a terminal that
// lists the folder.
bool is_plain_name(std::string_view name);

// base joined with a relative path whose parts are separated by "/" (or
// "\", which outside documents also use). Refused, as none: an empty text,
// an absolute or rooted path, a drive prefix ("C:"), an empty, "." or ".."
// part, or a NUL anywhere.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace launcher
