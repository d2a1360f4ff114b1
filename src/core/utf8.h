// UTF-8 checks for bytes that come from outside (child output, paths).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

struct Utf8Char {
  char32_t code;
  std::size_t length;  // bytes
};

// The character that starts text, or none when text does not start with a
// valid UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF
// are invalid).
std::optional<Utf8Char> decode_utf8_char(std::string_view text);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same into out, whose storage is kept: a reader taking piece after
// piece of a long stream makes no allocation per piece.
void utf8_lossy_into(std::string_view bytes, std::string& out);

bool is_valid_utf8(std::string_view bytes);

// The first count characters of text (all of it when shorter). A byte that
// does not start valid UTF-8 counts as a character of its own, so a cut
// never splits a valid character.
std::string_view first_chars(std::string_view text, std::size_t count);

// The longest start of text of at most max_bytes that ends between two
// characters: a valid character that would cross the limit is left whole
// for what follows, and so is one whose first bytes end text (the rest may
// still be on its way). Bytes that are not valid UTF-8 may be cut anywhere.
std::string_view first_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace launcher
