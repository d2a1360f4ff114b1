// A path's text split where std::filesystem::path splits it, for the
// thousands of files of a run: a path object made for each would cost a
// list of its parts, and an allocation for each long one.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// What parent_path() gives: the text before the last name, without the
// separators that end it ("/" for a name in the root, "" for a bare name).
std::string_view parent_text(std::string_view path);

// What filename() gives: the text after the last separator.
std::string_view name_text(std::string_view path);

// The text of folder / name for a plain name: one separator between them,
// none before a name in the working folder ("").
std::string joined_text(std::string_view folder, std::string_view name);

}  // namespace launcher
