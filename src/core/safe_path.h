// Paths built from outside text (a server's answer, a downloaded document, an
// archive's entry names) go through here, so that no such text can reach a
// file outside the folder it was meant for. The one check that a relative
// name stays beneath the folder it is read from lives here too
// (names_beneath), with the one sentence that refuses one that leaves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Whether the text holds a C0 control character (NUL, a line break, ESC and
// the like), DEL, a C1 control or a line or paragraph separator (as UTF-8).
bool has_control_character(std::string_view text);

// A single file or folder name: not empty, not "." or "..", and holding no
// "/", "\" or control character (has_control_character): a name from
// outside then can neither forge a log line nor drive a terminal that
// lists the folder.
bool is_plain_name(std::string_view name);

// A name a folder can hold: not empty, not "." or "..", and holding no "/"
// or NUL. A line break, a "\" or bytes that are not UTF-8 are all part of
// such a name: the player's own folders may be named so. Names the
// launcher reads beneath a folder of its own (names_beneath) are held to
// this; text from outside is held to is_plain_name before it names a file.
bool is_entry_name(std::string_view name);

// The names of relative, one folder after another down to the last, when it
// stays beneath the folder it is read from: not absolute, and every name
// one a folder can hold (is_entry_name), so that none climbs out ("..")
// and none hides a NUL that would cut it short. A "/" doubled or at the end
// separates no name. None otherwise, and when it
// names nothing. The names are views into relative.
std::optional<std::vector<std::string_view>> names_beneath(std::string_view relative);
// The same for path, read below root: the names it holds past root's own
// (none at all, an empty list, when it is root itself). None when path
// does not begin with root's names or leaves it from there. The names are
// views into path.
std::optional<std::vector<std::string_view>> names_beneath(const std::filesystem::path& root,
                                                           const std::filesystem::path& path);
// The sentence of a refusal of the folder path, which leaves root.
std::string leaves_folder(const std::filesystem::path& path, const std::filesystem::path& root);

// base joined with a relative path from outside text, whose parts are
// separated by "/" or "\" (which outside documents also use), when it stays
// beneath base as names_beneath reads it. Refused, as none, besides: an
// empty, rooted or drive-prefixed ("C:") text, and an empty part anywhere
// (a separator doubled or at either end).
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace launcher
