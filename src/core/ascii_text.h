// Small text helpers for protocol words, file endings and tool output, where
// only ASCII letters change case and lines end in LF or CRLF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

std::string ascii_lower(std::string_view text);

// Equal when A-Z and a-z are taken as one; every other byte must match.
bool ascii_iequals(std::string_view a, std::string_view b);

// The lines of text, each without its line feed and a carriage return before
// it; an empty text has none, and a final line feed starts no empty line.
std::vector<std::string_view> lines_of(std::string_view text);

// The parts of text between separators, empty ones included: "a::b" is
// three parts, and an empty text is one empty part. Version numbers, maven
// coordinates and PATH lists are cut this way.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace launcher
